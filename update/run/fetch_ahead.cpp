#include "update/run/fetch_ahead.h"

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "platform/http/http_error.h"
#include "update/run/download_rule.h"
#include "update/run/own_files.h"

namespace vornak {

using EStage = TPassEntry::EStage;

TFetchAhead::TFetchAhead(const TUpdateInfo& list, TPassEntries& entries,
                         const TDigestAhead& digests, TSettings settings)
    : FList(list), FEntries(entries), FDigests(digests), FSettings(std::move(settings)) {}

bool TFetchAhead::Stopping() const {
  return FEnded.load() || (FSettings.stopRequested && FSettings.stopRequested());
}

bool TFetchAhead::Full() const {
  return FHeld.load() >= kHeldBudget || FWaiting.load() >= kHeldEntries;
}

bool TFetchAhead::Roomy() const {
  return FHeld.load() <= kHeldBudget / 4 * 3 && FWaiting.load() <= kHeldEntries / 4 * 3;
}

void TFetchAhead::Notify() {
  std::lock_guard<TMutex> lock(FLock);
  FChanged.notify_all();
}

void TFetchAhead::NotifyRoom() {
  if (Roomy()) Notify();
}

void TFetchAhead::End() {
  FEnded.store(true);
  Notify();
  FEntries.WakeAhead();
}

void TFetchAhead::Release(TPassEntry& entry) {
  std::unique_ptr<TFetched> result = std::move(entry.fetched);
  if (result) {
    if (result->body) FHeld.fetch_sub(result->body->HeldInMemory());
    FWaiting.fetch_sub(1);
  }
  // The body's temporary file, if any, goes with it.
  result.reset();
  NotifyRoom();
}

void TFetchAhead::Report(std::size_t index) {
  if (index >= FEntries.Count()) return;
  TPassEntry& entry = FEntries[index];
  // A transfer still Fetching finds the entry Reported when it ends, and drops its outcome.
  if (entry.stage.exchange(EStage::Reported) == EStage::Fetched) Release(entry);
}

bool TFetchAhead::Take(std::size_t index, const std::string& address, const std::string& path,
                       TFetched& fetched) {
  if (index >= FEntries.Count()) return false;
  TPassEntry& entry = FEntries[index];
  if (FSettings.lend && entry.stage.load() == EStage::Fetching) FSettings.lend();
  FEntries.WaitWhile(index, EStage::Fetching);
  if (entry.stage.load() != EStage::Fetched) return false;
  std::unique_ptr<TFetched> result = std::move(entry.fetched);
  entry.stage.store(EStage::Turn);
  if (result->body) FHeld.fetch_sub(result->body->HeldInMemory());
  FWaiting.fetch_sub(1);
  NotifyRoom();
  // A fault of fetching ahead alone (a server that takes fewer connections than were open, an
  // abort at the end of the pass, by Reclaim or by Retire rather than by a stop) is left to the
  // turn, which meets the server as a pass that fetches one file at a time would. Any other
  // outcome (the body, a failing status, a cut body, a stop's abort) is the entry's own.
  if (result->retryAtTurn) return false;
  if (!result->ok && result->error == http::kAbortedText) {
    const bool stopped = FSettings.stopRequested && FSettings.stopRequested();
    if (!stopped) return false;
  }
  // The body belongs where the turn stores it (the path may resolve otherwise at the turn), and
  // a temporary file that could not be made ahead (its folder may be made later) is left to the
  // turn as well.
  if (FSettings.address(index) != address) return false;
  if (result->ok && (!result->body || result->body->Path() != path || result->body->FileFailed()))
    return false;
  fetched = std::move(*result);
  return true;
}

TFetchAhead::EGuess TFetchAhead::Guess(std::size_t index) const {
  const TPassEntry& entry = FEntries[index];
  const EStage stage = entry.stage.load();
  if (stage != EStage::Checked) {
    // Its turn has come (the pass checks it itself), or no digest will come.
    if (stage != EStage::Listed && stage != EStage::Digesting) return EGuess::NotNeeded;
    if (entry.earlyPath.empty() || !FDigests.Digesting()) return EGuess::NotNeeded;
    return EGuess::Pending;
  }
  // The pass refuses an entry that names one of the updater's own files.
  const RUpdateInfo& listed = FList.Entry(index);
  if (OwnFileOf(listed.LocalPath, listed.FileName) != TOwnFile::None) return EGuess::NotNeeded;
  // The hint was written before the stage became Checked and stays as it is; an early check
  // that failed left it Unreadable, for which no download is guessed.
  const TPassEntry::THint& hint = entry.hint;
  const bool needed =
      RuleOnDownload(hint.copy, hint.Digest(), listed.MD5, FSettings.protection, entry.earlyPath)
          .download;
  return needed ? EGuess::Needed : EGuess::NotNeeded;
}

bool TFetchAhead::GuessOrEndCame(std::size_t index) const {
  // The guess's own rule: a move of the entry ends Pending, and so does the digests' end.
  return Guess(index) != EGuess::Pending || FEnded.load() || FRetired.load();
}

bool TFetchAhead::LikelyNeeded(std::size_t index) {
  for (;;) {
    const EGuess guess = Guess(index);
    if (guess != EGuess::Pending) return guess == EGuess::Needed;
    if (Stopping() || FRetired.load()) return false;
    // The digests run far ahead of any network; this wait is rare and short. It is woken when
    // the entry moves (its digest made, or the pass at it), at the end and on Retire. The
    // user's stop, which wakes nobody, is seen after the timeout at the latest; the pass ends
    // the loops soon after it anyway.
    FEntries.WaitAhead(kStopSeenWithin, [&] { return GuessOrEndCame(index); });
  }
}

bool TFetchAhead::Retire(http::TFetchPool& pool) {
  if (FTurnRetried.exchange(true)) return false;
  FRetired.store(true);
  Notify();
  FEntries.WakeAhead();
  // The transfers ahead in progress end now, as at the end of the pass: one that a server has
  // stalled would otherwise hold the turn until its stall limit, while nothing moves. An entry
  // whose transfer is aborted so, not by a stop, is fetched again at its turn (Take), a large
  // body continued from what it kept. A transfer about to start sees FTurnRetried (its
  // `cancelled`) if the abort comes before it.
  pool.AbortLoops();
  // Not only the transfers: a loop's connection stays open after its last answer (kept for the
  // next request, or closed only after the answer's outcome is handed over), and a server that
  // takes one connection at a time would refuse the turn's while it does.
  pool.StopLoops();
  return true;
}

bool TFetchAhead::NextJob(http::TFetchPool::TJob& job) {
  while (!Stopping() && !FRetired.load()) {
    if (Full()) {
      std::unique_lock<TMutex> lock(FLock);
      // Until a quarter of the budgets is free again: woken at every body taken, the loops
      // would start one transfer each in turn, each start a thread woken, which on a machine
      // whose processors are all busy waits for one every time.
      FChanged.wait(lock, [&] { return Roomy() || Stopping() || FRetired.load(); });
      continue;
    }
    const std::size_t index = FNext.fetch_add(1);
    if (index >= FEntries.Count()) return false;
    if (LikelyNeeded(index) && Claim(index, job)) return true;
  }
  return false;
}

bool TFetchAhead::ReadyJob(http::TFetchPool::TJob& job) {
  // A digest still being made (never an answer in flight): a short wait for it lets a
  // connection's first requests go out together rather than a round trip apart, as they would
  // when the pass starts and the helpers have only begun; a long one (a large local file) is not
  // waited for, so that the answers in flight are read meanwhile.
  constexpr std::chrono::milliseconds kPendingWait{10};
  const auto waitEnds = std::chrono::steady_clock::now() + kPendingWait;
  while (!Stopping() && !FRetired.load() && !Full()) {
    std::size_t index = FNext.load();
    if (index >= FEntries.Count()) return false;
    const EGuess guess = Guess(index);
    if (guess == EGuess::Pending) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(waitEnds - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // Another loop taking this entry meanwhile ends the wait too, at the latest by the timeout.
      FEntries.WaitAhead(left, [&] { return GuessOrEndCame(index) || FNext.load() != index; });
      continue;
    }
    // Another loop may have taken this entry meanwhile: then look again.
    if (!FNext.compare_exchange_strong(index, index + 1)) continue;
    if (guess == EGuess::Needed && Claim(index, job)) return true;
  }
  return false;
}

bool TFetchAhead::Claim(std::size_t index, http::TFetchPool::TJob& job) {
  TPassEntry& entry = FEntries[index];
  EStage checked = EStage::Checked;
  if (FRetired.load() || !entry.stage.compare_exchange_strong(checked, EStage::Fetching)) {
    return false;
  }
  FStarted.fetch_add(1);
  // Owned by the entry from here on; only this transfer touches it until it is Fetched.
  entry.fetched = std::make_unique<TFetched>();
  TFetched& result = *entry.fetched;
  result.body = std::make_unique<TEntryBody>(entry.earlyPath, FSettings.keepDigests);
  result.body->ChargeTo(FSettings.budget);
  job.address = FSettings.address(index);
  // A large body is kept when cut; one kept earlier is continued, its bytes counted.
  result.body->KeepWhenCut(job.address, FList.Entry(index).MD5, [&result](std::uint64_t kept) {
    if (!result.bodies.empty()) result.bodies.back() += kept;
  });
  job.options.extraFields = result.body->RequestFields();
  job.options.sink = result.body.get();
  job.options.cancelled = [this] { return Stopping() || FTurnRetried.load(); };
  job.onBegin = [&result] { result.bodies.push_back(0); };
  job.onData = [&result](const char*, std::size_t length) {
    if (!result.bodies.empty()) result.bodies.back() += length;
  };
  job.done = [this, index](std::exception_ptr failure) { Finished(index, failure); };
  // Asked again from its start: what came is dropped (the body begins again by itself).
  job.restart = [&result] {
    result.bodies.clear();
    return true;
  };
  return true;
}

void TFetchAhead::Finished(std::size_t index, std::exception_ptr failure) {
  TPassEntry& entry = FEntries[index];
  TFetched& result = *entry.fetched;
  if (!failure) {
    result.ok = true;
  } else {
    try {
      std::rethrow_exception(failure);
    } catch (const http::EHttpConnectionFault& error) {
      FRetired.store(true);
      FEntries.WakeAhead();
      result.retryAtTurn = true;
      result.error = error.what();
    } catch (const http::EHttpStatusError& error) {
      result.statusFailure = true;
      result.error = error.what();
    } catch (const std::exception& error) {
      result.error = error.what();
    }
    result.body->Drop();
  }
  result.body->Ended();
  FHeld.fetch_add(result.body->HeldInMemory());
  FWaiting.fetch_add(1);
  EStage fetching = EStage::Fetching;
  if (!entry.stage.compare_exchange_strong(fetching, EStage::Fetched)) {
    // The entry's turn went by while it was fetched, and nothing was wanted of it.
    Release(entry);
  }
  FEntries.Moved(index);
  // An end makes no room (a release in it notified), unless it retired the loops.
  if (FRetired.load()) Notify();
}

}  // namespace vornak
