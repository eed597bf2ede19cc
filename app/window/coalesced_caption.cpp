#include "app/window/coalesced_caption.h"

#include <QLabel>
#include <QTimerEvent>

namespace vornak {

TCoalescedCaption::TCoalescedCaption(QLabel* label, int interval_ms, QObject* parent)
    : QObject(parent),
      rule_([label](const QString& text) { label->setText(text); },
            [this, interval_ms](bool run) {
              if (run) {
                timer_.start(interval_ms, this);
              } else {
                timer_.stop();
              }
            }) {}

void TCoalescedCaption::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  rule_.Tick();
}

}  // namespace vornak
