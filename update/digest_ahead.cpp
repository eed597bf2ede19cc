#include "update/digest_ahead.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_set>
#include <utility>

#include "platform/fs/file_opening.h"
#include "platform/text/ascii.h"
#include "platform/threads/processor_affinity.h"
#include "platform/threads/processor_count.h"
#include "update/pass_profile.h"

namespace vornak {

namespace {

constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();

// Entries whose path was met at an earlier entry (in any letter case, as Windows matches) are
// left to their turn: an earlier entry may store that very file, and on Windows a helper holding
// it open would make the store fail.
void DropRepeatedPaths(std::vector<std::string>& paths) {
  std::unordered_set<std::string> seen;
  seen.reserve(paths.size());
  for (std::string& path : paths) {
    if (!path.empty() && !seen.insert(AsciiLower(path)).second) path.clear();
  }
}

}  // namespace

unsigned TDigestAhead::HelperCount() {
  // One per processor at least, since hashing a file is one serial chain, and more than that on
  // small machines: with the page cache cold a helper mostly waits for the disk, and eight reads
  // in flight keep the disk busier than two (on the 2-core development machine a cold pass over
  // 200 MiB took 0.50 s with two helpers, 0.25 s with eight; warm, both took 0.19 s). Where one
  // server opens every file (Wine), helpers beyond the processors only queue there and take
  // processor time from it (20,000 small files under Wine: 1.4-1.8 s with two, 2.9-3.0 s with
  // eight).
  // The processors the program may use (its affinity mask, a cgroup quota), not the machine's:
  // a pass held to four processors of a large machine gains nothing from a helper per processor
  // of the machine.
  const unsigned processors = ProcessorsOfProgram();
  if (fs::FileOpensShareOneServer()) return std::clamp(processors, 1u, 16u);
  return std::clamp(processors, 8u, 16u);
}

TDigestAhead::TDigestAhead(std::vector<std::string> paths, unsigned helpers, TPassProfile* profile,
                           std::int64_t recentTicks)
    : FPaths(std::move(paths)),
      FSlots(std::make_unique<TSlot[]>(FPaths.size())),
      FProfile(profile),
      FRecentTicks(recentTicks),
      FAwaited(kNoEntry) {
  DropRepeatedPaths(FPaths);
  if (FPaths.empty()) return;
  helpers = static_cast<unsigned>(std::min<std::size_t>(helpers, FPaths.size()));
  try {
    for (unsigned i = 0; i < helpers; ++i) FHelpers.emplace_back([this] { HelperLoop(); });
  } catch (const std::exception&) {
    // Fewer helpers (or none) when threads cannot be made: the pass checks the rest itself.
  }
  // The helpers and the pass's own thread, which digests what no helper took.
  if (FProfile != nullptr) FProfile->threads.store(static_cast<int>(FHelpers.size()) + 1);
}

TDigestAhead::~TDigestAhead() {
  FStop.store(true);
  WaitForHelpers();
}

void TDigestAhead::WaitForHelpers() {
  for (std::thread& helper : FHelpers) {
    if (helper.joinable()) helper.join();
  }
}

void TDigestAhead::HelperLoop() {
  UseProcessorsOfProgram();
  while (!FStop.load(std::memory_order_relaxed)) {
    const std::size_t index = FNext.fetch_add(1);
    if (index >= FPaths.size()) return;
    if (FPaths[index].empty()) continue;
    unsigned char expected = Free;
    // The pass's thread may have come to this entry first and checks it itself.
    if (!FSlots[index].state.compare_exchange_strong(expected, Helper)) continue;
    Digest(index);
    FSlots[index].state.store(Done);
    if (FAwaited.load() == index) {
      // The pass's thread is waiting for this entry. Taking the lock orders this wake after its
      // test of the state and before its sleep.
      std::lock_guard<TMutex> lock(FLock);
      FFinished.notify_one();
    }
  }
}

void TDigestAhead::Digest(std::size_t index) {
  TSlot& slot = FSlots[index];
  slot.started = fs::StampClockNow();
  try {
    slot.usable = CheckLocalFile(FPaths[index], slot.check, &FStop, FProfile);
  } catch (const std::exception&) {
    // The entry's own check reports the error at its turn.
    slot.usable = false;
  }
  if (slot.usable) {
    slot.hintIsFile = slot.check.stamp.isFile;
    const std::size_t length = std::min(slot.check.digest.size(), sizeof slot.hintDigest);
    std::copy_n(slot.check.digest.data(), length, slot.hintDigest);
    slot.hintLength = static_cast<unsigned char>(length);
  }
}

TDigestAhead::THint TDigestAhead::Hint(std::size_t index) const {
  if (index >= FPaths.size() || FPaths[index].empty()) return {THint::Unknown, {}};
  const TSlot& slot = FSlots[index];
  switch (slot.state.load()) {
    case Free:
      return {FHelpers.empty() ? THint::Unknown : THint::Pending, {}};
    case Helper:
      return {THint::Pending, {}};
    case Caller:
      return {THint::Unknown, {}};
    default:
      break;
  }
  if (!slot.usable) return {THint::Unknown, {}};
  if (!slot.hintIsFile) return {THint::NoFile, {}};
  return {THint::File, std::string_view(slot.hintDigest, slot.hintLength)};
}

bool TDigestAhead::TakeCheck(std::size_t index, const std::string& path, TLocalFileCheck& check) {
  if (index >= FPaths.size() || FPaths[index].empty()) return false;
  TSlot& slot = FSlots[index];
  unsigned char state = Free;
  if (slot.state.compare_exchange_strong(state, Caller)) return false;  // no helper came yet
  if (state != Done) {
    TProfiledScope waiting(FProfile ? &FProfile->waitNs : nullptr);
    std::unique_lock<TMutex> lock(FLock);
    FAwaited.store(index);
    FFinished.wait(lock, [&] { return slot.state.load() == Done; });
    FAwaited.store(kNoEntry);
  }
  if (!slot.usable || path != FPaths[index]) return false;

  const fs::TFileStamp now = fs::StampAt(path);
  if (now != slot.check.stamp) return false;
  if (now.isFile) {
    const std::int64_t settled = slot.started - FRecentTicks;
    if (now.modified >= settled || now.changed >= settled || now.created >= settled) return false;
  }
  check = std::move(slot.check);
  return true;
}

}  // namespace vornak
