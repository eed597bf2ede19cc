#include "update/transfers_ahead.h"

#include <chrono>
#include <exception>
#include <utility>

#include "platform/crypto/crypto_thread.h"
#include "platform/http/http_error.h"
#include "platform/text/ascii.h"
#include "update/own_files.h"

namespace vornak {

namespace {

constexpr std::string_view kProtectedName = "eq2ui_mainhud_map.xml";

}  // namespace

TTransfersAhead::TTransfersAhead(AUpdateHost& host, const TUpdateInfo& list,
                                 const TDigestAhead& digests,
                                 std::function<std::string(std::size_t)> address, bool protection,
                                 unsigned helpers)
    : FHost(host),
      FList(list),
      FDigests(digests),
      FAddress(std::move(address)),
      FProtection(protection),
      FCount(list.Count()) {
  if (helpers == 0 || FCount == 0) return;
  FStates = std::make_unique<std::atomic<unsigned char>[]>(FCount);
  FResults = std::make_unique<std::unique_ptr<TFetched>[]>(FCount);
  for (std::size_t i = 0; i < FCount; ++i) FStates[i].store(Free, std::memory_order_relaxed);
  try {
    for (unsigned k = 0; k < helpers; ++k) {
      FHelpers.emplace_back([this, k] {
        HelperLoop(k);
        // A helper's transfers over https used the TLS library on this thread.
        crypto::ReleaseThreadState();
      });
    }
  } catch (const std::exception&) {
    // Fewer helpers (or none) when threads cannot be made: the turns fetch the rest.
  }
}

TTransfersAhead::~TTransfersAhead() {
  FStop.store(true);
  if (FHelpers.empty()) return;
  FHost.AbortAhead();
  {
    std::lock_guard<TMutex> lock(FLock);
    FChanged.notify_all();
  }
  for (std::thread& helper : FHelpers) {
    if (helper.joinable()) helper.join();
  }
}

bool TTransfersAhead::Stopping() const {
  return FStop.load() || FHost.StopRequested();
}

void TTransfersAhead::Reached(std::size_t index) {
  if (!FStates || index >= FCount) return;
  FTurn.store(index);
  unsigned char free = Free;
  FStates[index].compare_exchange_strong(free, Closed);
  if (index > 0) Drop(index - 1);
}

void TTransfersAhead::Drop(std::size_t index) {
  unsigned char done = Done;
  if (!FStates[index].compare_exchange_strong(done, Closed)) return;
  std::unique_ptr<TFetched> result = std::move(FResults[index]);
  if (result) FHeld.fetch_sub(result->body.Size());
  std::lock_guard<TMutex> lock(FLock);
  FChanged.notify_all();
}

bool TTransfersAhead::Take(std::size_t index, const std::string& address, TFetched& fetched) {
  if (!FStates || index >= FCount) return false;
  std::atomic<unsigned char>& state = FStates[index];
  if (state.load() == Fetching) {
    std::unique_lock<TMutex> lock(FLock);
    FChanged.wait(lock, [&] { return state.load() != Fetching; });
  }
  unsigned char done = Done;
  if (!state.compare_exchange_strong(done, Closed)) return false;
  std::unique_ptr<TFetched> result = std::move(FResults[index]);
  FHeld.fetch_sub(result->body.Size());
  {
    std::lock_guard<TMutex> lock(FLock);
    FChanged.notify_all();
  }
  if (!result->ok && !result->statusFailure) {
    // A stop's abort is the entry's outcome. Any other fault is left to the turn: it may be one
    // of fetching ahead alone (a body too large to hold ahead, the end of the pass, a server
    // that takes one connection at a time), and the turn meets the server as a pass that
    // fetches one file at a time would.
    if (result->error != http::kAbortedText || !FHost.StopRequested()) return false;
  }
  if (FAddress(index) != address) return false;
  fetched = std::move(*result);
  return true;
}

bool TTransfersAhead::LikelyNeeded(std::size_t index) {
  TDigestAhead::THint hint = FDigests.Hint(index);
  while (hint.kind == TDigestAhead::THint::Pending) {
    // The digests run far ahead of any network; this wait is rare and short.
    if (Stopping() || index <= FTurn.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hint = FDigests.Hint(index);
  }
  const RUpdateInfo& entry = FList.Entry(index);
  // The pass refuses an entry that names one of the updater's own files.
  if (OwnFileOf(entry.LocalPath, entry.FileName) != TOwnFile::None) return false;
  const std::string expected = AsciiLower(entry.MD5);
  switch (hint.kind) {
    case TDigestAhead::THint::NoFile:
      return true;
    case TDigestAhead::THint::File:
      if (expected == "exist" || AsciiLower(hint.digest) == expected) return false;
      if (FProtection &&
          AsciiLower(FDigests.EarlyPath(index)).find(kProtectedName) != std::string::npos) {
        return false;
      }
      return true;
    default:
      return false;
  }
}

bool TTransfersAhead::Retire() {
  if (FHelpers.empty() || FTurnRetried.exchange(true)) return false;
  FRetired.store(true);
  std::unique_lock<TMutex> lock(FLock);
  FChanged.notify_all();
  FChanged.wait(lock, [&] { return FRunning.load() == 0; });
  return true;
}

void TTransfersAhead::HelperLoop(unsigned slot) {
  while (!Stopping() && !FRetired.load()) {
    if (FHeld.load() >= kHeldBudget) {
      std::unique_lock<TMutex> lock(FLock);
      FWaitingForRoom.fetch_add(1);
      FChanged.wait(lock,
                    [&] { return FHeld.load() < kHeldBudget || Stopping() || FRetired.load(); });
      FWaitingForRoom.fetch_sub(1);
      continue;
    }
    std::size_t index = FNext.fetch_add(1);
    if (index >= FCount) return;
    if (index <= FTurn.load()) continue;  // its turn has come: the pass fetches it if need be
    if (!LikelyNeeded(index)) continue;
    FRunning.fetch_add(1);
    unsigned char free = Free;
    if (FRetired.load() || !FStates[index].compare_exchange_strong(free, Fetching)) {
      FRunning.fetch_sub(1);
      std::lock_guard<TMutex> lock(FLock);
      FChanged.notify_all();
      continue;
    }
    Fetch(slot, index);
  }
}

void TTransfersAhead::Fetch(unsigned slot, std::size_t index) {
  FStarted.fetch_add(1);
  auto result = std::make_unique<TFetched>();
  try {
    result->body = FHost.AheadGet(slot, FAddress(index), result->bodies, kBodyLimit,
                                  [this] { return Stopping(); });
    result->ok = true;
  } catch (const http::EHttpConnectionFault& error) {
    FRetired.store(true);
    result->error = error.what();
    result->body.Clear();
  } catch (const http::EHttpStatusError& error) {
    result->statusFailure = true;
    result->error = error.what();
    result->body.Clear();
  } catch (const std::exception& error) {
    result->error = error.what();
    result->body.Clear();
  }
  FHeld.fetch_add(result->body.Size());
  FResults[index] = std::move(result);
  FStates[index].store(Done);
  FRunning.fetch_sub(1);
  {
    // Taking the lock orders this wake after a waiter's test of the state and before its sleep.
    std::lock_guard<TMutex> lock(FLock);
    FChanged.notify_all();
  }
  // The entry's turn went by while it was fetched, and nothing was wanted of it.
  if (index < FTurn.load()) Drop(index);
}

}  // namespace vornak
