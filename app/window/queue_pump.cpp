#include "app/window/queue_pump.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QtGlobal>
#include <exception>
#include <mutex>

#include "app/form/queue_burst.h"

namespace vornak {

// What a wake reaches. The wake may come from any thread at any time, also while the pump is
// being destroyed, so it holds this by shared ownership and posts only under the lock, while the
// context object still exists.
struct TQtQueuePump::TTarget {
  std::mutex lock;             // guards `context` for the posting threads
  QObject* context = nullptr;  // lives on the UI thread; owned by the pump
  TUiQueue* queue = nullptr;   // used on the UI thread only
  bool runDue = false;         // UI thread: a run is timed to come
};

namespace {

void RunQueued(TUiQueue& queue) {
  try {
    form::RunQueueBurst(queue);
  } catch (const std::exception& error) {
    // A posted call that throws must not unwind through Qt's event loop. The queue wakes itself
    // again for the calls behind it.
    qWarning("vornakupd: a handed-over call failed: %s", error.what());
  } catch (...) {
    qWarning("vornakupd: a handed-over call failed");
  }
}

}  // namespace

TQtQueuePump::TQtQueuePump(TUiQueue& queue) : FQueue(queue), FTarget(std::make_shared<TTarget>()) {
  FTarget->context = new QObject;
  FTarget->queue = &queue;
  FQueue.SetWake([target = FTarget] {
    std::lock_guard guard(target->lock);
    if (target->context == nullptr) return;
    QMetaObject::invokeMethod(
        target->context,
        [target] {
          // The calls are run a moment after the wake rather than at once: the worker posts
          // without waiting, and calls run one at a time as they come would cost the worker a
          // wake of this thread for nearly every call. What they show waits a few milliseconds,
          // within the log's and the captions' own repaint interval.
          if (target->runDue || target->context == nullptr) return;
          target->runDue = true;
          QTimer::singleShot(form::kQueueGatherMs, target->context, [target] {
            target->runDue = false;
            if (target->queue != nullptr) RunQueued(*target->queue);
          });
        },
        Qt::QueuedConnection);
  });
}

TQtQueuePump::~TQtQueuePump() {
  FQueue.SetWake(nullptr);
  QObject* context;
  {
    std::lock_guard guard(FTarget->lock);
    context = FTarget->context;
    FTarget->context = nullptr;
  }
  FTarget->queue = nullptr;
  // Runs still queued for the context are discarded with it.
  delete context;
}

}  // namespace vornak
