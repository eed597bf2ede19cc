// The gradient progress bar: a horizontal bar with a 1-pixel border whose filled part grows from
// the left with the position between the minimum and the maximum. Both the empty background and
// the filled bar shade from top to bottom (first colour on the top row, second on the bottom row),
// so the look of the bar does not change with how full it is.
#pragma once

#include <QColor>
#include <QWidget>

namespace vornak {

// UI thread only: a caller on another thread hands its calls over to the UI thread first.
class TXiProgressBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kBorderColour = 0x646400;
  static constexpr QRgb kBackgroundTop = 0xFFFFCE;
  static constexpr QRgb kBackgroundBottom = 0xFFFFFF;
  static constexpr QRgb kBarTop = 0xFFFFDF;
  static constexpr QRgb kBarBottom = 0xDCBC05;

  explicit TXiProgressBar(QWidget* parent = nullptr);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  int Step() const { return step_; }

  // Each setter returns false and keeps the old value when the new one is refused: a maximum
  // below the minimum, a minimum above the maximum, a position below the minimum.
  bool SetMax(int max);
  bool SetMin(int min);
  bool SetPosition(int position);
  void SetStep(int step) { step_ = step; }
  // Adds the step to the position. It does not stop at the maximum (the bar just stays full); it
  // is refused, like SetPosition, when it would take the position below the minimum.
  bool StepIt();

  // Width in pixels of the filled part inside the border at the bar's current size.
  int FillWidth() const;
  // The same for a given inner width (the bar's width without its border): full at the maximum
  // and beyond, empty at or below the minimum and whenever the maximum equals the minimum.
  static int FillWidthFor(int inner_width, int min, int max, int position);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int InnerWidth() const;
  // Schedules a repaint only when the drawn fill width would change.
  void RepaintIfFillChanged();

  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int step_ = 1;
  int drawn_fill_ = 0;
};

}  // namespace vornak
