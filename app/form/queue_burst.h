// How a window face runs the calls handed to its UI thread when the queue wakes it: the calls
// queued by then and those that arrive while they run, up to a time limit, rather than one batch
// per turn of the event loop; a run that finds nothing (its calls were taken by an earlier one)
// returns at once. It never waits for a call to come: the worker posts without waiting, so a UI
// thread that looked for its next call would only take a processor the worker may need.
#pragma once

#include <chrono>

#include "platform/uiqueue/ui_queue.h"

namespace vornak::form {

// How long a face lets calls gather after the queue wakes it before it runs them: a pass posts a
// few calls per file, and a face that ran each as it came would be woken for nearly every one.
inline constexpr int kQueueGatherMs = 2;

// How long one run may keep taking calls before the window's own events get their turn again
// (repaints, a click on the Stop button).
inline constexpr auto kQueueBurstLimit = std::chrono::milliseconds(5);

// UI thread. An exception a call throws comes out here; the face catches it, so that it does not
// unwind through its event loop (the queue wakes itself again for the calls behind it).
inline void RunQueueBurst(TUiQueue& queue) {
  const auto until = std::chrono::steady_clock::now() + kQueueBurstLimit;
  while (queue.RunPending() > 0 && std::chrono::steady_clock::now() < until) {
  }
}

}  // namespace vornak::form
