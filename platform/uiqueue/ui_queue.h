// The hand-over of calls to the UI thread: a thread-safe FIFO that other threads fill and the UI
// thread drains, in order. The Qt window binds the wake callback to a queued call of
// RunPending(); the console front end and the tests drive RunPending() themselves. It knows
// nothing of windows or workers: it only carries calls.
//
// Lifetime: destroying the queue (on the UI thread) drops the calls still queued without running
// them. A Send waiting for one of them wakes and throws EUiQueueClosed; it touches nothing of the
// queue after that. A TUiSender taken from the queue stays safe to use after the queue is gone:
// its Post then drops the call and its Send throws EUiQueueClosed at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace vornak {

// Thrown by Send when its call can no longer run because the queue is gone or going.
class EUiQueueClosed : public std::runtime_error {
 public:
  EUiQueueClosed() : std::runtime_error("UI queue closed") {}
};

namespace uiqueue_detail {
struct Impl;
}

// A handle for handing calls to the UI thread, kept by code that may outlive the queue (a worker
// thread that nobody waits for). Copyable; any thread.
class TUiSender {
 public:
  TUiSender() = default;  // an empty sender: Post drops, Send throws EUiQueueClosed
  void Post(std::function<void()> call) const;
  void Send(std::function<void()> call) const;
  // As TUiQueue::Notify; nothing once the queue is gone.
  void Notify() const;
  bool IsUiThread() const noexcept;

 private:
  friend class TUiQueue;
  explicit TUiSender(std::shared_ptr<uiqueue_detail::Impl> impl) : FImpl(std::move(impl)) {}
  std::shared_ptr<uiqueue_detail::Impl> FImpl;
};

class TUiQueue {
 public:
  // The constructing thread becomes the UI thread.
  TUiQueue();
  // UI thread. Drops the queued calls (see the top comment) and releases waiting senders.
  ~TUiQueue();
  TUiQueue(const TUiQueue&) = delete;
  TUiQueue& operator=(const TUiQueue&) = delete;

  // Any thread: appends the call and returns without waiting.
  void Post(std::function<void()> call);
  // Any thread: appends the call and waits until it has run; an exception it throws is thrown
  // again here. On the UI thread the call runs at once, inside Send, ahead of anything queued.
  // Throws EUiQueueClosed, without running the call, when the queue is destroyed first.
  void Send(std::function<void()> call);
  // UI thread: runs the calls queued before it began, in order, one at a time, and returns how
  // many it ran. Calls queued while it runs are left for the next RunPending (their arrival
  // calls the wake callback again). A call may itself run RunPending or WaitUntil: the nested
  // run takes the next calls from the same queue, so the overall order stays first in, first out.
  // An exception thrown by a posted call leaves RunPending (the calls after it stay queued and
  // the wake callback is called for them); one thrown by a sent call goes back to its sender.
  std::size_t RunPending();
  // UI thread: keeps running queued calls until `done` holds. `done` is checked after each batch
  // and whenever Notify() is called; between the two the thread sleeps until a call arrives or
  // Notify() is called.
  void WaitUntil(const std::function<bool()>& done);
  // Any thread: wakes a WaitUntil so that it checks its condition again.
  void Notify();

  // Any thread. The wake callback is called on the posting thread, outside every lock, when a
  // call arrives and no wake has been given since the last RunPending began; calls arriving
  // together may share one wake. If calls are already waiting when it is set, it is called at
  // once. The callback must not block on the UI thread.
  void SetWake(std::function<void()> wake);
  bool IsUiThread() const noexcept;

  // A handle that stays safe to use after this queue is destroyed.
  TUiSender Sender() const;

 private:
  std::shared_ptr<uiqueue_detail::Impl> FImpl;
};

}  // namespace vornak
