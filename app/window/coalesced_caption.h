// A label caption that changes often, painted at most once per interval
// (form::TCaptionCoalescing): the Qt face of that rule, with a QBasicTimer for the interval.
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QString>

#include "app/form/caption_coalescing.h"

class QLabel;

namespace vornak {

// UI thread only.
class TCoalescedCaption : public QObject {
 public:
  TCoalescedCaption(QLabel* label, int intervalMs, QObject* parent = nullptr);

  // The caption to show: at once, or when the current interval ends.
  void Set(const QString& text) { FRule.Set(text); }
  // Shows the latest caption now, if it is not shown yet.
  void Flush() { FRule.Flush(); }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  QBasicTimer FTimer;
  form::TCaptionCoalescing<QString> FRule;
};

}  // namespace vornak
