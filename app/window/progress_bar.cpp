#include "app/window/progress_bar.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vornak {
namespace {

// The colour of one row of a top-to-bottom shade: `top` on the first row, `bottom` on the last.
QColor RowShade(QRgb top, QRgb bottom, int row, int rows) {
  if (rows <= 1) return QColor(top);
  const auto mix = [&](int a, int b) {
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
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool TXiProgressBar::SetMax(int max) {
  if (max < min_) return false;
  max_ = max;
  RepaintIfFillChanged();
  return true;
}

bool TXiProgressBar::SetMin(int min) {
  if (min > max_) return false;
  min_ = min;
  RepaintIfFillChanged();
  return true;
}

bool TXiProgressBar::SetPosition(int position) {
  if (position < min_) return false;
  position_ = position;
  RepaintIfFillChanged();
  return true;
}

bool TXiProgressBar::StepIt() {
  // Computed wide and held within int, so that endless stepping cannot overflow.
  const std::int64_t next =
      std::clamp<std::int64_t>(std::int64_t{position_} + step_, std::numeric_limits<int>::min(),
                               std::numeric_limits<int>::max());
  return SetPosition(static_cast<int>(next));
}

int TXiProgressBar::FillWidthFor(int inner_width, int min, int max, int position) {
  if (inner_width <= 0 || max <= min || position <= min) return 0;
  if (position >= max) return inner_width;
  const std::int64_t done = std::int64_t{position} - min;
  const std::int64_t range = std::int64_t{max} - min;
  return static_cast<int>(std::int64_t{inner_width} * done / range);
}

int TXiProgressBar::InnerWidth() const {
  return std::max(0, width() - 2);
}

int TXiProgressBar::FillWidth() const {
  return FillWidthFor(InnerWidth(), min_, max_, position_);
}

void TXiProgressBar::RepaintIfFillChanged() {
  const int fill = FillWidth();
  if (fill == drawn_fill_) return;
  drawn_fill_ = fill;
  update();
}

QSize TXiProgressBar::sizeHint() const {
  return {150, 12};
}

void TXiProgressBar::resizeEvent(QResizeEvent* event) {
  // A resize repaints the whole bar anyway; remember the fill it will draw.
  drawn_fill_ = FillWidth();
  QWidget::resizeEvent(event);
}

void TXiProgressBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (width() <= 0 || height() <= 0) return;
  painter.setPen(QColor(kBorderColour));
  painter.drawRect(0, 0, width() - 1, height() - 1);

  const QRect inner = rect().adjusted(1, 1, -1, -1);
  if (inner.isEmpty()) return;
  const int fill = FillWidth();
  drawn_fill_ = fill;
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
