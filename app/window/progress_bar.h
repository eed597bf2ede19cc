// The gradient progress bar: a horizontal bar with a 1-pixel border whose filled part grows from
// the left with the position between the minimum and the maximum. Both the empty background and
// the filled bar shade from top to bottom (first colour on the top row, second on the bottom row),
// so the look of the bar does not change with how full it is.
#pragma once

#include <QColor>
#include <QWidget>

#include "app/form/progress_range.h"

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

  // The values and their rules are the shared ones (app/form/progress_range.h): each setter
  // returns false and keeps the old value when the new one is refused (a maximum below the
  // minimum, a minimum above the maximum, a position below the minimum); stepping does not stop
  // at the maximum.
  int Min() const { return FRange.Min(); }
  int Max() const { return FRange.Max(); }
  int Position() const { return FRange.Position(); }
  int Step() const { return FRange.Step(); }
  bool SetMax(int max) { return Changed(FRange.SetMax(max)); }
  bool SetMin(int min) { return Changed(FRange.SetMin(min)); }
  bool SetPosition(int position) { return Changed(FRange.SetPosition(position)); }
  void SetStep(int step) { FRange.SetStep(step); }
  bool StepIt() { return Changed(FRange.StepIt()); }

  // Width in pixels of the filled part inside the border at the bar's current size.
  int FillWidth() const;
  // The same for a given inner width (the bar's width without its border): full at the maximum
  // and beyond, empty at or below the minimum and whenever the maximum equals the minimum.
  static int FillWidthFor(int innerWidth, int min, int max, int position) {
    return form::TProgressRange::FillWidthFor(innerWidth, min, max, position);
  }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int InnerWidth() const;
  // After a change that was accepted: schedules a repaint only when the drawn fill width changes.
  bool Changed(bool accepted);

  form::TProgressRange FRange;
  int FDrawnFill = 0;
};

}  // namespace vornak
