// How a window face runs the calls handed to its UI thread when the queue wakes it: leaving the
// event loop's sleep is slow, and a worker's Sync often follows the call just run, so calls that
// arrive within moments are taken in the same run rather than after another wake; a run that
// finds nothing (its calls were taken by an earlier one) returns at once.
#pragma once

#include <chrono>

#include "platform/uiqueue/ui_queue.h"

namespace vornak::form {

// How long one run may keep taking calls that follow each other closely before the window's own
// events get their turn again (repaints, a click on the Stop button).
inline constexpr auto kQueueBurstLimit = std::chrono::milliseconds(5);

// UI thread. An exception a call throws comes out here; the face catches it, so that it does not
// unwind through its event loop (the queue wakes itself again for the calls behind it).
inline void RunQueueBurst(TUiQueue& queue) {
  const auto until = std::chrono::steady_clock::now() + kQueueBurstLimit;
  while (queue.RunPending() > 0 && std::chrono::steady_clock::now() < until &&
         queue.AwaitCallBriefly()) {
  }
}

}  // namespace vornak::form
