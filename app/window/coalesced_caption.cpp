#include "app/window/coalesced_caption.h"

#include <QLabel>
#include <QTimerEvent>

namespace vornak {

TCoalescedCaption::TCoalescedCaption(QLabel* label, int interval_ms, QObject* parent)
    : QObject(parent), label_(label), interval_ms_(interval_ms) {}

void TCoalescedCaption::Set(const QString& text) {
  latest_ = text;
  if (timer_.isActive()) {
    pending_ = true;
    return;
  }
  label_->setText(latest_);
  pending_ = false;
  timer_.start(interval_ms_, this);
}

void TCoalescedCaption::Flush() {
  if (!pending_) return;
  label_->setText(latest_);
  pending_ = false;
}

void TCoalescedCaption::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  if (pending_) {
    // Shown now; the timer runs on, so that the next change waits for the next interval.
    label_->setText(latest_);
    pending_ = false;
  } else {
    timer_.stop();
  }
}

}  // namespace vornak
