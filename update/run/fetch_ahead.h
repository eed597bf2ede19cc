// Transfers of the files further down the list than the entry the pass is at, made on the fetch
// pool's connection loops (platform/http/fetch_pool.h) while the pass checks, stores and reports
// in order. Over a long round trip a file costs a connection and a request wherever it is
// fetched; fetched several at a time, those waits overlap.
//
// The pass still decides each entry at its turn, from its own check, exactly as it does without
// them: a transfer made ahead only saves the entry's turn the waiting. Which files to fetch early
// is a guess with the one download rule (update/run/download_rule.h) from the digests made ahead
// (update/run/digest_ahead.h). A guess that turns out wrong costs one transfer whose body is
// dropped; an entry that needs a download at its turn and was not fetched early is fetched at its
// turn, as always.
//
// At the turn (Take) the entry gets what its transfer brought, with the body events to report
// then, waiting while the transfer still runs (it is taken over, not made again): the body, a
// failing status (the server's answer), a body cut short, or the abort of the user's stop. A
// fault of fetching ahead alone leaves the entry to be fetched at its turn: a server that takes
// fewer connections than were open, the end of the pass, the turn's retry after such a fault. A
// connection that the server refused or closed before answering ends the fetching ahead for the
// pass.
//
// A body goes to the entry's body (update/run/entry_body.h): memory while small, the entry's
// temporary file once large, so large files are fetched ahead too and nothing replaces a file
// before its turn. What the transfers ahead hold in memory has one bound whatever the list, the
// server and the requests in flight: every body fetched ahead takes its bytes from one budget of
// kHeldBudget bytes (TSettings::budget, a TBodyBudget) before they arrive, and goes on in its
// temporary file when the budget has no room; it gives them back once stored or dropped. So the
// bodies fetched ahead hold at most kHeldBudget bytes together, waiting, arriving or being stored
// at their turns; besides them, a transfer in progress to a temporary file reads through a 64 KiB
// buffer (one per connection), and the turn's own body holds at most TEntryBody::kMemoryLimit.
// The loops also start no transfer while bodies waiting for their turns hold kHeldBudget bytes
// or more, or kHeldEntries entries wait, so that the temporary files ahead stay few too; once
// stopped so, they start again when a quarter of both is free. A stop
// ends every transfer ahead at once, and every temporary file they made is removed when their
// entries are dropped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/http/fetch_pool.h"
#include "platform/threads/thread_sync.h"
#include "update/list/update_list.h"
#include "update/run/digest_ahead.h"
#include "update/run/pass_entry.h"

namespace vornak {

class TFetchAhead : public http::TFetchPool::ASource {
 public:
  static constexpr std::size_t kHeldBudget = std::size_t{32} << 20;
  static constexpr std::size_t kHeldEntries = 512;
  // A loop waiting for a digest sees the user's stop within this.
  static constexpr std::chrono::milliseconds kStopSeenWithin{500};

  struct TSettings {
    // Entry i's request address, as the pass composes it.
    std::function<std::string(std::size_t)> address;
    // The protection choice at the start of the loop (a guess too).
    bool protection = false;
    // Bodies are checked against the list's digests (a signed list).
    bool keepDigests = false;
    // The memory the bodies fetched ahead take from, of kHeldBudget bytes; it must outlive the
    // entries. None: each body holds up to TEntryBody::kMemoryLimit on its own.
    TBodyBudget* budget = nullptr;
    // The user's stop, asked before each transfer starts and while one waits to start.
    std::function<bool()> stopRequested;
    // Called when the turn is about to wait for a transfer a loop is making for its entry: the
    // turn's own connection may take transfers ahead meanwhile (TFetchPool::Lend). The turn
    // takes it back before it fetches anything itself (TFetchPool::Reclaim).
    std::function<void()> lend;
  };

  // On the pass's thread, before its loop. `list`, `entries` and `digests` must outlive the
  // object. Start the pool's loops on it (TFetchPool::RunLoops) to fetch anything.
  TFetchAhead(const TUpdateInfo& list, TPassEntries& entries, const TDigestAhead& digests,
              TSettings settings);
  TFetchAhead(const TFetchAhead&) = delete;
  TFetchAhead& operator=(const TFetchAhead&) = delete;

  // The pool's loops: the next entry likely to need a download, its transfer made into the
  // entry's body. False once every entry was looked at, or the pass ends or stops.
  bool NextJob(http::TFetchPool::TJob& job) override;
  // The same, only when the budgets have room now and the next entry's guess is ready within a
  // few milliseconds (a digest being made, never an answer).
  bool ReadyJob(http::TFetchPool::TJob& job) override;

  // On the pass's thread when the pass ends or stops: the loops take no more jobs. The pool's
  // loops are then to be aborted and stopped.
  void End();

  // At entry `index`'s turn, once the digests have reached it (TDigestAhead::Reach), when its
  // file must be downloaded from `address` to `path`: true with the transfer's outcome in
  // `fetched` when one was made ahead (waiting for it while it runs); false when the caller
  // fetches the file itself.
  bool Take(std::size_t index, const std::string& address, const std::string& path,
            TFetched& fetched);

  // At the end of entry `index`'s turn: the entry is Reported, and what was fetched for it and
  // not taken is dropped (a transfer still running for it drops its outcome when it ends).
  void Report(std::size_t index);

  // After the turn's own transfer met a connection fault, the transfers ahead may have taken the
  // connections the server allows: the first time, no more start, those in progress are aborted
  // (TFetchPool::AbortLoops, as at the end of the pass; their entries are fetched again at their
  // turns), the loops of `pool` that ran them are waited for (TFetchPool::StopLoops: each loop
  // closes its connection), and true is returned, so that the turn is fetched again as the
  // one-at-a-time pass would fetch it, with the server's connections all its own, without
  // waiting for a transfer the server has stalled. False after that.
  bool Retire(http::TFetchPool& pool);

  // Transfers started ahead so far (for tests).
  std::size_t Started() const { return FStarted.load(); }

 private:
  enum class EGuess { Needed, NotNeeded, Pending };
  // Whether entry `index`'s file is likely to need a download, from its digest's hint; Pending
  // while the hint may still come.
  EGuess Guess(std::size_t index) const;
  // The same, waiting for the hint.
  bool LikelyNeeded(std::size_t index);
  // What ends a wait for entry `index`'s hint: it is no longer pending, or no transfer will start.
  bool GuessOrEndCame(std::size_t index) const;
  // Entry `index` moved to Fetching and its transfer made into `job`; false when the entry's
  // turn came first.
  bool Claim(std::size_t index, http::TFetchPool::TJob& job);
  void Finished(std::size_t index, std::exception_ptr failure);
  // Frees what a fetched entry held, once nobody will take it.
  void Release(TPassEntry& entry);
  bool Stopping() const;
  bool Full() const;
  // A quarter of each budget is free: what a loop that found them full waits for.
  bool Roomy() const;
  void Notify();
  // Notify, when there is room now.
  void NotifyRoom();

  const TUpdateInfo& FList;
  TPassEntries& FEntries;
  const TDigestAhead& FDigests;
  TSettings FSettings;

  // The next entry a loop looks at. The first entry is the pass's turn from the start: it is
  // fetched there, with its body events shown while they come (the byte counter follows a
  // transfer made ahead only once its turn takes it).
  std::atomic<std::size_t> FNext{1};
  std::atomic<std::size_t> FHeld{0};     // bytes in memory of bodies Fetched and not yet taken
  std::atomic<std::size_t> FWaiting{0};  // entries Fetched and not yet taken
  std::atomic<std::size_t> FStarted{0};
  std::atomic<bool> FEnded{false};
  // No transfer ahead starts any more: the server refused one (it may take fewer connections
  // than allowed here), or the turn asked it of Retire.
  std::atomic<bool> FRetired{false};
  std::atomic<bool> FTurnRetried{false};  // Retire has answered true

  // Loops wait for room under the budgets on FChanged, which a release of a body that leaves
  // room (Roomy), the end of the fetching ahead and a retirement notify. Only the waiting and the
  // notifying take the lock.
  TMutex FLock;
  TCondition FChanged;
};

}  // namespace vornak
