/*
 * Wires the coalescing rule to Qt: the rule's callbacks set the label's text and start or stop the
 * timer, whose ticks go back to the rule.
 */
#include "app/window/coalesced_caption.h"

#include <QLabel>
#include <QTimerEvent>

namespace vornak {

// The label is kept as a bare pointer, so it must outlive later captions.
TCoalescedCaption::TCoalescedCaption(QLabel* label, int intervalMs, QObject* parent)
    : QObject(parent),
      FRule([label](const QString& text) { label->setText(text); },
            [this, intervalMs](bool run) {
              if (run) {
                FTimer.start(intervalMs, this);
              } else {
                FTimer.stop();
              }
            }) {}

void TCoalescedCaption::timerEvent(QTimerEvent* event) {
  if (event->timerId() != FTimer.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  FRule.Tick();
}

}  // namespace vornak
