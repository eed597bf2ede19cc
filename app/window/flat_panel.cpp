/*
 * Fills the widget with one colour and draws the border over it when that colour is valid. Setting
 * an unchanged colour schedules no repaint.
 */
#include "app/window/flat_panel.h"

#include <QPainter>
#include <QPalette>

namespace vornak {

TFlatPanel::TFlatPanel(QWidget* parent) : QWidget(parent) {
  colour_ = palette().color(QPalette::Window);
  // The panel paints its whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TFlatPanel::SetColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

void TFlatPanel::SetBorderColour(const QColor& colour) {
  if (colour == border_colour_) return;
  border_colour_ = colour;
  update();
}

void TFlatPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), colour_);
  if (border_colour_.isValid() && width() > 0 && height() > 0) {
    painter.setPen(border_colour_);
    // A 1-pixel pen covers one pixel more than the given size, so width 100 needs 99 to stay
    // inside.
    painter.drawRect(0, 0, width() - 1, height() - 1);
  }
}

}  // namespace vornak
