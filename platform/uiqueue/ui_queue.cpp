#include "platform/uiqueue/ui_queue.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>

#include <utility>
#include "platform/threads/thread_sync.h"

namespace vornak {
namespace uiqueue_detail {

// What a sender waits on. It lives on the sender's stack: the UI thread signals it while holding
// its mutex and never touches it afterwards, so the sender may return (and free it) as soon as it
// sees `finished`.
struct SendWait {
  TMutex lock;
  TCondition cv;
  bool finished = false;
  bool abandoned = false;
  std::exception_ptr error;
};

struct Item {
  std::function<void()> call;
  SendWait* wait = nullptr;  // null for a posted call
  std::uint64_t seq = 0;
};

struct Impl {
  const std::thread::id uiThread = std::this_thread::get_id();

  // Guards everything below.
  TMutex lock;
  TCondition uiCv;  // a WaitUntil sleeps here
  std::deque<Item> queue;
  std::uint64_t nextSeq = 0;
  std::uint64_t notifySeq = 0;
  int uiWaiting = 0;
  bool wakeArmed = true;  // the next arrival calls the wake callback
  // Set once, by the destructor on the UI thread; atomic so that Send on the UI thread can look
  // at it without the lock.
  std::atomic<bool> closed{false};
  std::shared_ptr<const std::function<void()>> wake;

  bool OnUiThread() const noexcept { return std::this_thread::get_id() == uiThread; }

  // Appends under the lock; returns the wake callback to call (outside the lock), if any.
  // Returns false in `accepted` when the queue is closed.
  std::shared_ptr<const std::function<void()>> Push(Item&& item, bool& accepted) {
    bool sleeper = false;
    std::shared_ptr<const std::function<void()>> wakeNow;
    {
      std::lock_guard guard(lock);
      if (closed) {
        accepted = false;
        return nullptr;
      }
      accepted = true;
      item.seq = nextSeq++;
      queue.push_back(std::move(item));
      sleeper = uiWaiting > 0;
      if (wakeArmed && wake) {
        wakeArmed = false;
        wakeNow = wake;
      }
    }
    // Notified after the lock is released, so that the woken thread does not block on it at once.
    if (sleeper) uiCv.notify_all();
    return wakeNow;
  }

  void Post(std::function<void()>&& call) {
    bool accepted = false;
    auto wakeNow = Push(Item{std::move(call), nullptr, 0}, accepted);
    if (wakeNow) (*wakeNow)();
  }

  void Send(std::function<void()>&& call) {
    if (OnUiThread()) {
      if (closed.load(std::memory_order_relaxed)) throw EUiQueueClosed();
      call();
      return;
    }
    SendWait wait;
    bool accepted = false;
    auto wakeNow = Push(Item{std::move(call), &wait, 0}, accepted);
    if (!accepted) throw EUiQueueClosed();
    if (wakeNow) (*wakeNow)();
    std::unique_lock guard(wait.lock);
    wait.cv.wait(guard, [&] { return wait.finished; });
    if (wait.abandoned) throw EUiQueueClosed();
    if (wait.error) std::rethrow_exception(wait.error);
  }

  static void Finish(SendWait& wait, std::exception_ptr error, bool abandoned) {
    std::lock_guard guard(wait.lock);
    wait.error = std::move(error);
    wait.abandoned = abandoned;
    wait.finished = true;
    // Notified under the lock: once the lock is released the sender may free `wait`.
    wait.cv.notify_one();
  }

  // Runs one item on the UI thread. A sent call's closure is destroyed before its sender is
  // released, so the sender sees every effect of the call, destructors of captures included.
  static void Run(Item& item) {
    if (item.wait == nullptr) {
      auto call = std::move(item.call);
      call();
      return;
    }
    std::exception_ptr error;
    try {
      item.call();
    } catch (...) {
      error = std::current_exception();
    }
    try {
      item.call = nullptr;
    } catch (...) {
      if (!error) error = std::current_exception();
    }
    Finish(*item.wait, std::move(error), false);
  }

  // After a posted call threw: the rest of the batch has no wake pending any more.
  void RewakeIfPending() {
    std::shared_ptr<const std::function<void()>> wakeNow;
    {
      std::lock_guard guard(lock);
      if (queue.empty() || !wake) return;
      wakeArmed = false;
      wakeNow = wake;
    }
    (*wakeNow)();
  }

  std::size_t RunPending() {
    std::uint64_t end;
    {
      std::lock_guard guard(lock);
      wakeArmed = true;
      end = nextSeq;
    }
    std::size_t ran = 0;
    for (;;) {
      Item item;
      {
        std::lock_guard guard(lock);
        if (queue.empty() || queue.front().seq >= end) break;
        item = std::move(queue.front());
        queue.pop_front();
      }
      ++ran;
      try {
        Run(item);
      } catch (...) {
        RewakeIfPending();
        throw;
      }
    }
    return ran;
  }

  void WaitUntil(const std::function<bool()>& done) {
    for (;;) {
      std::uint64_t seen;
      {
        std::lock_guard guard(lock);
        seen = notifySeq;
      }
      RunPending();
      if (done()) return;
      std::unique_lock guard(lock);
      ++uiWaiting;
      uiCv.wait(guard, [&] { return !queue.empty() || notifySeq != seen || closed; });
      --uiWaiting;
      if (closed) return;
    }
  }

  void Notify() {
    std::lock_guard guard(lock);
    ++notifySeq;
    if (uiWaiting > 0) uiCv.notify_all();
  }

  void SetWake(std::function<void()>&& callback) {
    std::shared_ptr<const std::function<void()>> wakeNow;
    {
      std::lock_guard guard(lock);
      wake =
          callback ? std::make_shared<const std::function<void()>>(std::move(callback)) : nullptr;
      wakeArmed = true;
      if (wake && !queue.empty()) {
        wakeArmed = false;
        wakeNow = wake;
      }
    }
    if (wakeNow) (*wakeNow)();
  }

  // Drops every queued call and releases the senders waiting for them.
  void Close() {
    std::deque<Item> dropped;
    {
      std::lock_guard guard(lock);
      closed = true;
      dropped.swap(queue);
      wake = nullptr;
      uiCv.notify_all();
    }
    for (Item& item : dropped) {
      // A closure may own resources; release them before the sender goes on.
      try {
        item.call = nullptr;
      } catch (...) {
      }
      if (item.wait != nullptr) Finish(*item.wait, nullptr, true);
    }
  }
};

}  // namespace uiqueue_detail

void TUiSender::Post(std::function<void()> call) const {
  if (FImpl) FImpl->Post(std::move(call));
}

void TUiSender::Send(std::function<void()> call) const {
  if (!FImpl) throw EUiQueueClosed();
  FImpl->Send(std::move(call));
}

void TUiSender::Notify() const {
  if (FImpl) FImpl->Notify();
}

bool TUiSender::IsUiThread() const noexcept {
  return FImpl && FImpl->OnUiThread();
}

TUiQueue::TUiQueue() : FImpl(std::make_shared<uiqueue_detail::Impl>()) {}

TUiQueue::~TUiQueue() {
  FImpl->Close();
}

void TUiQueue::Post(std::function<void()> call) {
  FImpl->Post(std::move(call));
}

void TUiQueue::Send(std::function<void()> call) {
  FImpl->Send(std::move(call));
}

std::size_t TUiQueue::RunPending() {
  return FImpl->RunPending();
}

void TUiQueue::WaitUntil(const std::function<bool()>& done) {
  FImpl->WaitUntil(done);
}

void TUiQueue::Notify() {
  FImpl->Notify();
}

void TUiQueue::SetWake(std::function<void()> wake) {
  FImpl->SetWake(std::move(wake));
}

bool TUiQueue::IsUiThread() const noexcept {
  return FImpl->OnUiThread();
}

TUiSender TUiQueue::Sender() const {
  return TUiSender(FImpl);
}

}  // namespace vornak
