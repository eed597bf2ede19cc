// Drives a TUiQueue from the Qt event loop: a wake of the queue times a run of its calls on the
// UI thread a moment later (form::kQueueGatherMs), so calls handed over by the worker run between
// Qt's own events, in order, many at a time, and also inside any nested wait that keeps
// processing Qt events.
#pragma once

#include <memory>

#include "platform/uiqueue/ui_queue.h"

namespace vornak {

class TQtQueuePump {
 public:
  // UI thread (the queue's), once the QApplication exists. Calls already queued are run soon.
  explicit TQtQueuePump(TUiQueue& queue);
  // UI thread. Unbinds the wake; a wake already under way on another thread finishes first, and
  // the runs it scheduled are dropped.
  ~TQtQueuePump();
  TQtQueuePump(const TQtQueuePump&) = delete;
  TQtQueuePump& operator=(const TQtQueuePump&) = delete;

 private:
  struct TTarget;
  TUiQueue& FQueue;
  std::shared_ptr<TTarget> FTarget;
};

}  // namespace vornak
