/*
 * Shows an address as a link and opens it on a full left click: the press records whether it began
 * inside, and the release checks that and its own position before calling the opener.
 */
#include "app/window/link_label.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPalette>

#include "app/window/window_fonts.h"

namespace vornak {

TProUrlLabel::TProUrlLabel(QWidget* parent) : QLabel(parent) {
  setFont(LinkLabelFont());
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, QColor(kLinkColour));
  setPalette(colours);
  setCursor(Qt::PointingHandCursor);
  // Shown as plain text: the address is never read as markup.
  setTextFormat(Qt::PlainText);
  FOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void TProUrlLabel::SetUrl(const QString& url) {
  FUrl = url;
  setText(url);
}

void TProUrlLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    FPressedInside = rect().contains(event->position().toPoint());
  }
  // Accepting the press keeps the mouse with this label, so the release arrives here even from
  // outside it.
  event->accept();
}

void TProUrlLabel::mouseReleaseEvent(QMouseEvent* event) {
  const bool open = FPressedInside && event->button() == Qt::LeftButton &&
                    rect().contains(event->position().toPoint());
  // Cleared before the opener runs; releasing another button leaves a left press pending.
  if (event->button() == Qt::LeftButton) FPressedInside = false;
  event->accept();
  if (open && FOpener && !FUrl.isEmpty()) FOpener(QUrl(FUrl));
}

}  // namespace vornak
