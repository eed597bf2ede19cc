/*
 * Paints a bordered bar whose left part is filled in proportion to a position within a range. A
 * new value goes through the range object first, and only an accepted one reaches the check that
 * compares the resulting pixel width with the last one remembered. Painting and resizing refresh
 * that remembered width too, so the comparison holds after the bar changes size.
 */
#include "app/window/progress_bar.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace vornak {
namespace {

// The colour of one row of a top-to-bottom shade: `top` on the first row, `bottom` on the last.
QColor RowShade(QRgb top, QRgb bottom, int row, int rows) {
  // A single row has no last row to shade towards, and the division by rows - 1 below would be by
  // zero.
  if (rows <= 1) return QColor(top);
  const auto mix = [&](int a, int b) {
    // With blue going from 223 to 5 over 10 rows, row 3 gives 223 + round(-218 * 3 / 9) = 150.
    return a + static_cast<int>(std::lround(double(b - a) * row / (rows - 1)));
  };
  return QColor(mix(qRed(top), qRed(bottom)), mix(qGreen(top), qGreen(bottom)),
                mix(qBlue(top), qBlue(bottom)));
}

void FillShaded(QPainter& painter, const QRect& area, QRgb top, QRgb bottom) {
  for (int row = 0; row < area.height(); ++row) {
    painter.fillRect(area.left(), area.top() + row, area.width(), 1,
                     RowShade(top, bottom, row, area.height()));
  }
}

}  // namespace

TXiProgressBar::TXiProgressBar(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background before a paint, so paintEvent must cover every pixel
  // itself: border, filled part and the rest.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int TXiProgressBar::InnerWidth() const {
  return std::max(0, width() - 2);
}

int TXiProgressBar::FillWidth() const {
  return FRange.FillWidth(InnerWidth());
}

bool TXiProgressBar::Changed(bool accepted) {
  if (!accepted) return false;
  const int fill = FillWidth();
  // Steps too small to move the edge by a pixel cost no repaint; the caller still gets true,
  // because the value was accepted.
  if (fill != FDrawnFill) {
    FDrawnFill = fill;
    update();
  }
  return true;
}

QSize TXiProgressBar::sizeHint() const {
  return {150, 12};
}

void TXiProgressBar::resizeEvent(QResizeEvent* event) {
  // A resize repaints the whole bar anyway; remember the fill it will draw.
  FDrawnFill = FillWidth();
  QWidget::resizeEvent(event);
}

void TXiProgressBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (width() <= 0 || height() <= 0) return;
  painter.setPen(QColor(kBorderColour));
  // A one-pixel pen draws the right and bottom edges at x + width and y + height, hence the - 1 to
  // stay inside the widget.
  painter.drawRect(0, 0, width() - 1, height() - 1);

  const QRect inner = rect().adjusted(1, 1, -1, -1);
  if (inner.isEmpty()) return;
  const int fill = FillWidth();
  FDrawnFill = fill;
  if (fill > 0) {
    FillShaded(painter, QRect(inner.left(), inner.top(), fill, inner.height()), kBarTop,
               kBarBottom);
  }
  if (fill < inner.width()) {
    FillShaded(painter,
               QRect(inner.left() + fill, inner.top(), inner.width() - fill, inner.height()),
               kBackgroundTop, kBackgroundBottom);
  }
}

}  // namespace vornak
