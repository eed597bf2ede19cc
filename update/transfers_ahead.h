// Transfers of the files further down the list than the entry the pass is at, made on helper
// threads, each with a connection of its own, while the pass checks, stores and reports in
// order. Over a long round trip a file costs a connection and a request wherever it is fetched;
// fetched several at a time, those waits overlap.
//
// The pass still decides each entry at its turn, from its own check, exactly as it does without
// them: a transfer made ahead only saves the entry's turn the waiting. Which files to fetch early
// is a guess from the digests made ahead (update/digest_ahead.h): no file, or a digest other
// than the list's (an entry whose digest is "exist", or a protected layout file, is not fetched).
// A guess that turns out wrong costs one transfer whose body is dropped; an entry that needs a
// download at its turn and was not fetched early is fetched at its turn, as always.
//
// At the turn (Take) the entry gets what its transfer brought, with the body events to raise
// then, waiting while the transfer still runs: the body, a failing status (the server's answer),
// or the abort of the user's stop. Any other failure leaves the entry to be fetched at its turn:
// it may be a fault of fetching ahead alone (a body larger than a transfer ahead may hold,
// kBodyLimit; a server that takes one connection at a time; the end of the pass). A connection
// that the server refused or closed before answering ends the fetching ahead for the pass.
//
// Memory is bounded whatever the list holds: helpers start no transfer while the bodies waiting
// for their turns hold kHeldBudget bytes or more, and a transfer ahead holds at most kBodyLimit
// bytes, so at most kHeldBudget + helpers * kBodyLimit bytes wait. Nothing fetched ahead is
// stored: a body goes to its file at its turn, through the pass's store.
//
// The helpers run only while the object lives: the destructor aborts their transfers and waits
// for them. A stop (the host's StopRequested) ends every transfer ahead at once, with the host's
// AbortAhead.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/body_buffer.h"
#include "platform/threads/thread_sync.h"
#include "update/digest_ahead.h"
#include "update/update_list.h"
#include "update/update_run.h"

namespace vornak {

// What a transfer brought: the body or the failure's text, and the body events to raise.
struct TFetched {
  bool ok = false;
  bool statusFailure = false;  // the server answered with a failing status
  http::TBodyBuffer body;
  std::string error;
  TBodySizes bodies;
};

class TTransfersAhead {
 public:
  static constexpr std::size_t kHeldBudget = std::size_t{32} << 20;
  static constexpr std::uint64_t kBodyLimit = std::uint64_t{8} << 20;

  // On the pass's thread, before its loop. `helpers` threads start at once (none for 0), helper
  // k fetching through host.AheadGet(k, ...). `address(i)` is entry i's request address, as the
  // pass composes it; `protection` the protection choice at the start of the loop (a guess too).
  // `list` and `digests` must outlive the object.
  TTransfersAhead(AUpdateHost& host, const TUpdateInfo& list, const TDigestAhead& digests,
                  std::function<std::string(std::size_t)> address, bool protection,
                  unsigned helpers);
  ~TTransfersAhead();
  TTransfersAhead(const TTransfersAhead&) = delete;
  TTransfersAhead& operator=(const TTransfersAhead&) = delete;

  // On the pass's thread at the start of entry `index`'s turn, in list order: no transfer of
  // this entry starts any more, and what was fetched for the earlier entries and not taken is
  // dropped.
  void Reached(std::size_t index);

  // At entry `index`'s turn, when its file must be downloaded from `address`: true with the
  // transfer's outcome in `fetched` when one was made ahead (waiting for it while it runs);
  // false when the caller fetches the file itself.
  bool Take(std::size_t index, const std::string& address, TFetched& fetched);

  // After the turn's own transfer met a connection fault: when transfers ahead may have taken
  // the connections the server allows, no more start, those running end, and true is returned
  // once, so that the turn is fetched again as the one-at-a-time pass would fetch it.
  bool Retire();

  // Transfers started ahead so far (for tests).
  std::size_t Started() const { return FStarted.load(); }
  // Helpers waiting for the bodies held to leave room under kHeldBudget (for tests).
  unsigned WaitingForRoom() const { return FWaitingForRoom.load(); }

 private:
  enum TSlotState : unsigned char { Free, Fetching, Done, Closed };

  void HelperLoop(unsigned slot);
  // Whether entry `index`'s file is likely to need a download; waits for its digest's hint.
  bool LikelyNeeded(std::size_t index);
  void Fetch(unsigned slot, std::size_t index);
  // Drops entry `index`'s result when it is Done and nobody took it.
  void Drop(std::size_t index);
  bool Stopping() const;

  AUpdateHost& FHost;
  const TUpdateInfo& FList;
  const TDigestAhead& FDigests;
  std::function<std::string(std::size_t)> FAddress;
  bool FProtection;
  std::size_t FCount;

  std::unique_ptr<std::atomic<unsigned char>[]> FStates;
  // Each Done entry's outcome; written by its helper before the state becomes Done, then owned
  // by whoever moves the state from Done to Closed.
  std::unique_ptr<std::unique_ptr<TFetched>[]> FResults;

  std::atomic<std::size_t> FNext{0};  // the next entry a helper looks at
  std::atomic<std::size_t> FTurn{0};  // the entry the pass is at
  std::atomic<std::size_t> FHeld{0};  // bytes of bodies that are Done and not yet taken
  std::atomic<std::size_t> FStarted{0};
  std::atomic<std::size_t> FRunning{0};  // transfers ahead in progress
  std::atomic<unsigned> FWaitingForRoom{0};
  std::atomic<bool> FStop{false};
  // No transfer ahead starts any more: the server refused one (it may take fewer connections
  // than allowed here), or the turn asked it of Retire.
  std::atomic<bool> FRetired{false};
  std::atomic<bool> FTurnRetried{false};  // Retire has answered true

  // The pass's thread waits in Take for its entry's transfer, helpers wait for room under
  // FHeld; both on FChanged, which every end of a transfer and every release of a body notifies.
  // Only the waiting and the notifying take the lock.
  TMutex FLock;
  TCondition FChanged;

  std::vector<std::thread> FHelpers;
};

}  // namespace vornak
