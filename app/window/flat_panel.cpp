/*
 * Paints a rectangle in one colour with an optional border; the setters ask for a repaint only
 * when the colour differs.
 */
#include "app/window/flat_panel.h"

#include <QPainter>
#include <QPalette>

namespace vornak {

TFlatPanel::TFlatPanel(QWidget* parent) : QWidget(parent) {
  FColour = palette().color(QPalette::Window);
  // The panel paints its whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TFlatPanel::SetColour(const QColor& colour) {
  if (colour == FColour) return;
  FColour = colour;
  update();
}

void TFlatPanel::SetBorderColour(const QColor& colour) {
  if (colour == FBorderColour) return;
  FBorderColour = colour;
  update();
}

void TFlatPanel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), FColour);
  if (FBorderColour.isValid() && width() > 0 && height() > 0) {
    painter.setPen(FBorderColour);
    // A 1-pixel outline covers one pixel more than the size given, so a 100 by 20 panel passes 99
    // and 19 to keep its right and bottom edges visible.
    painter.drawRect(0, 0, width() - 1, height() - 1);
  }
}

}  // namespace vornak
