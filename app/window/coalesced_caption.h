// A label caption that changes often (the window's counters, once per file of a pass) but is
// painted at most once per interval: the first change after a quiet spell is shown at once, and
// changes that follow within the interval are shown together, the latest one, when it ends.
// Without this every file would repaint the label, since each file's hand-over is a turn of the
// event loop of its own.
#pragma once

#include <QBasicTimer>
#include <QObject>
#include <QString>

class QLabel;

namespace vornak {

// UI thread only.
class TCoalescedCaption : public QObject {
 public:
  TCoalescedCaption(QLabel* label, int interval_ms, QObject* parent = nullptr);

  // The caption to show: at once, or when the current interval ends.
  void Set(const QString& text);
  // Shows the latest caption now, if it is not shown yet.
  void Flush();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  QLabel* label_;
  const int interval_ms_;
  QString latest_;
  bool pending_ = false;
  QBasicTimer timer_;
};

}  // namespace vornak
