// The hand-over of calls to the UI thread: a thread-safe FIFO that other threads fill and the UI
// thread drains. The Qt window binds `wake` to a queued call of RunPending(); the console front
// end and the tests drive RunPending() themselves.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace vornak {

class TUiQueue {
 public:
  // The constructing thread becomes the UI thread.
  TUiQueue();
  ~TUiQueue();
  TUiQueue(const TUiQueue&) = delete;
  TUiQueue& operator=(const TUiQueue&) = delete;

  // Any thread: appends the call and returns without waiting.
  void Post(std::function<void()> call);
  // Any thread: appends the call and waits until it has run; an exception it throws is thrown
  // again here. On the UI thread the call runs at once, inside Send.
  void Send(std::function<void()> call);
  // UI thread: runs every call queued so far, in order; returns how many ran.
  std::size_t RunPending();
  // UI thread: keeps running queued calls until `done` holds. `done` is checked after each batch
  // and whenever Notify() is called.
  void WaitUntil(const std::function<bool()>& done);
  // Any thread: wakes a WaitUntil so that it checks its condition again.
  void Notify();

  // Called (on the posting thread) whenever the queue goes from empty to non-empty.
  void SetWake(std::function<void()> wake);
  bool IsUiThread() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornak
