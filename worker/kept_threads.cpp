#include "worker/kept_threads.h"

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/crypto/crypto_thread.h"

namespace vornak::worker {
namespace {

struct TKept {
  std::thread thread;  // empty until the starter has moved the new thread in
  bool ended = false;
};

struct TKeptThreads {
  std::mutex lock;  // guards `kept`, each entry's fields and its place in the list
  std::condition_variable changed;
  std::list<TKept> kept;

  bool Joinable(const TKept& entry) const { return entry.ended && entry.thread.joinable(); }

  // Joins the threads that have ended, without the lock: each has only its return left.
  void JoinEnded(std::unique_lock<std::mutex>& guard) {
    std::list<TKept> ended;
    for (auto it = kept.begin(); it != kept.end();) {
      const auto next = std::next(it);
      if (Joinable(*it)) ended.splice(ended.end(), kept, it);
      it = next;
    }
    if (ended.empty()) return;
    guard.unlock();
    for (TKept& entry : ended) entry.thread.join();
    guard.lock();
  }
};

// Never destroyed: a thread that outlives the bound of the program's end still reaches it.
TKeptThreads& Kept() {
  static TKeptThreads* const kept = new TKeptThreads;
  return *kept;
}

// The last wait, among the static objects' destruction at exit, for an exit that did not wait
// itself (the program's own end has, through AwaitKeptThreads): the threads that ended are
// joined, a running one is given a few seconds.
struct TJoinAtExit {
  ~TJoinAtExit() { AwaitKeptThreads(kJoinAtExitBound); }
  static constexpr std::chrono::seconds kJoinAtExitBound{5};
};

}  // namespace

void StartKeptThread(std::function<void()> body) {
  static TJoinAtExit joinAtExit;
  TKeptThreads& all = Kept();
  std::list<TKept>::iterator place;
  {
    std::unique_lock guard(all.lock);
    all.JoinEnded(guard);
    place = all.kept.emplace(all.kept.end());
  }
  try {
    std::thread thread([&all, place, body = std::move(body)]() mutable {
      body();
      body = nullptr;
      crypto::ReleaseThreadState();
      {
        std::lock_guard guard(all.lock);
        place->ended = true;
      }
      all.changed.notify_all();
    });
    {
      std::lock_guard guard(all.lock);
      place->thread = std::move(thread);
    }
    all.changed.notify_all();
  } catch (...) {
    std::lock_guard guard(all.lock);
    all.kept.erase(place);
    throw;
  }
}

bool AwaitKeptThreads(std::chrono::milliseconds bound) {
  TKeptThreads& all = Kept();
  std::unique_lock guard(all.lock);
  const bool none = all.changed.wait_for(guard, bound, [&all] {
    return std::all_of(all.kept.begin(), all.kept.end(),
                       [&all](const TKept& entry) { return all.Joinable(entry); });
  });
  all.JoinEnded(guard);
  return none;
}

}  // namespace vornak::worker
