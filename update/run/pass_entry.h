// One entry of a pass, from the moment the list is read until its line is reported: one object
// that says where the entry is (its stage) and holds what was learnt of it on the way, whichever
// thread learnt it. The helpers that digest local files ahead of the pass, the transfers made
// ahead of it and the entry's own turn all read and move the same object; nothing about an entry
// is kept anywhere else.
//
// Stages, and who moves an entry from one to the next:
//   Listed    -> Digesting  a digest helper starts reading the local file;
//   Digesting -> Checked    the helper has written what it found (the early check and its hint);
//   Checked   -> Fetching   a transfer ahead of the turn starts (its guess says a download is
//                           likely needed);
//   Fetching  -> Fetched    the transfer has ended; its outcome waits for the turn;
//   Listed, Checked, Fetched -> Turn   the pass's thread has reached the entry: nothing more is
//                           started for it ahead, and what was found ahead is the turn's to take
//                           or drop (an entry still Digesting or Fetching is waited for, or left);
//   Turn      -> Reported   the entry's line and progress are out; nothing of it is held.
// A transfer that ends after its entry's turn went by finds the entry Reported and drops what it
// brought.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/threads/thread_sync.h"
#include "update/hash/file_digest.h"
#include "update/run/body_sizes.h"
#include "update/run/download_rule.h"
#include "update/run/entry_body.h"

namespace vornak {

// What a transfer brought: the body or the failure's text, and the body events to report.
struct TFetched {
  bool ok = false;
  bool statusFailure = false;  // the server answered with a failing status
  // A fault of fetching ahead alone, not the entry's: its turn fetches the file itself.
  bool retryAtTurn = false;
  std::unique_ptr<TEntryBody> body;
  std::string error;
  TBodySizes bodies;
};

struct TPassEntry {
  enum class EStage : unsigned char {
    Listed,
    Digesting,
    Checked,
    Fetching,
    Fetched,
    Turn,
    Reported
  };

  // What a digest helper found, for guessing ahead whether the file will need a download. Written
  // once, before the stage leaves Digesting, and read-only after that (unlike `early`, which the
  // turn takes away).
  struct THint {
    TLocalCopy copy = TLocalCopy::Unreadable;  // Unreadable also when the early check failed
    unsigned char length = 0;
    char digest[32] = {};
    std::string_view Digest() const { return {digest, length}; }
  };

  std::atomic<EStage> stage{EStage::Listed};

  // The local path as resolved before the loop, for the helpers; empty for an entry left to its
  // turn (a path met at an earlier entry).
  std::string earlyPath;

  // Digesting's results, owned by the helper until the stage is Checked, then by the turn.
  bool earlyUsable = false;       // a digest, or "no file", that may stand for the turn's check
  std::int64_t earlyStarted = 0;  // the stamp clock before the helper took its stamp
  TLocalFileCheck early;
  THint hint;

  // Fetching's result, owned by the transfer until the stage is Fetched, then by the turn.
  std::unique_ptr<TFetched> fetched;

  // What the turn finds and does, on the pass's thread only; cleared once Reported.
  struct TTurnState {
    std::string localPath;     // as resolved at the turn; what the entry's lines show
    TDownloadRuling ruling;    // RuleOnDownload on the turn's own check
    bool notVerified = false;  // the local file is there but its digest could not be computed
    bool stored = false;
    std::string failure;  // why the download failed: the transfer's text, or "Fail"
  } turn;
};

// Every entry of one pass, in list order, and the waits on them: the pass's thread's for an
// entry a helper is still working on, and the transfer loops' for an entry's digest. Each is
// woken by the thread that moves the entry; none polls.
class TPassEntries {
 public:
  // earlyPaths[i]: entry i's local path as resolved before the loop, or empty text for an entry
  // not to digest early. A path met at an earlier entry (in any letter case, as Windows matches)
  // is left to its turn: an earlier entry may store that very file, and on Windows a helper
  // holding it open would make the store fail.
  explicit TPassEntries(std::vector<std::string> earlyPaths);
  TPassEntries(const TPassEntries&) = delete;
  TPassEntries& operator=(const TPassEntries&) = delete;

  std::size_t Count() const noexcept { return FCount; }
  TPassEntry& operator[](std::size_t index) noexcept { return FEntries[index]; }
  const TPassEntry& operator[](std::size_t index) const noexcept { return FEntries[index]; }

  // The pass's thread: waits while entry `index` is in `stage` (a helper works on it).
  void WaitWhile(std::size_t index, TPassEntry::EStage stage);
  // Any helper, or the pass's thread, after moving entry `index` on: wakes the pass's thread if
  // it waits for it, and the threads waiting ahead (WaitAhead).
  void Moved(std::size_t index);

  // A thread ahead of the pass (a transfer loop waiting for an entry's digest): waits until
  // `ready()` holds, for at most `timeout`, woken by every Moved and WakeAhead; returns ready().
  // `ready` is asked under the waiters' lock: it must only read the entries' stages and flags.
  template <class Ready>
  bool WaitAhead(std::chrono::milliseconds timeout, Ready ready) {
    // Counted before the test of `ready` under the lock, as a mover stores its stage before it
    // reads the count: either the waiter sees the new stage or the mover sees the waiter.
    FAheadWaiters.fetch_add(1);
    bool done = false;
    {
      std::unique_lock<TMutex> lock(FAheadLock);
      done = FAheadMoved.wait_for(lock, timeout, ready);
    }
    FAheadWaiters.fetch_sub(1);
    return done;
  }
  // After a change that ends the threads' waits ahead (the end of the fetching ahead).
  void WakeAhead();

 private:
  std::size_t FCount;
  std::unique_ptr<TPassEntry[]> FEntries;
  // The pass's thread waits here for the entry in FAwaited; a helper that moves that entry wakes
  // it. Only the waiting and the waking take the lock.
  TMutex FLock;
  TCondition FMoved;
  std::atomic<std::size_t> FAwaited;
  // The threads ahead of the pass wait here; a mover takes the lock only while one waits.
  std::atomic<unsigned> FAheadWaiters{0};
  TMutex FAheadLock;
  TCondition FAheadMoved;
};

}  // namespace vornak
