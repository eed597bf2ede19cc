// A flat panel: a plain rectangle in one background colour, with no bevel and, if asked for, a
// 1-pixel border. The window's top strip and the log's frame are flat panels; their children are
// placed on them at fixed positions.
#pragma once

#include <QColor>
#include <QWidget>

namespace vornak {

// UI thread only.
class TFlatPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TFlatPanel(QWidget* parent = nullptr);

  QColor Colour() const { return FColour; }
  void SetColour(const QColor& colour);

  // An invalid colour (the default) means no border.
  QColor BorderColour() const { return FBorderColour; }
  void SetBorderColour(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor FColour;
  QColor FBorderColour;
};

}  // namespace vornak
