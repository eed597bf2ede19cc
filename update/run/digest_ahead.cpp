#include "update/run/digest_ahead.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/fs/file_opening.h"
#include "platform/threads/processor_affinity.h"
#include "platform/threads/processor_count.h"
#include "update/run/pass_profile.h"

namespace vornak {

using EStage = TPassEntry::EStage;

unsigned TDigestAhead::HelperCount() {
  // One per processor at least, since hashing a file is one serial chain, and more than that on
  // small machines: with the page cache cold a helper mostly waits for the disk, and eight reads
  // in flight keep the disk busier than two. Where one server opens every file (Wine), helpers
  // beyond the processors only queue there and take processor time from it. (The figures are
  // in docs/performance.md.)
  // The processors the program may use (its affinity mask, a cgroup quota), not the machine's:
  // a pass held to four processors of a large machine gains nothing from a helper per processor
  // of the machine.
  const unsigned processors = ProcessorsOfProgram();
  if (fs::FileOpensShareOneServer()) return std::clamp(processors, 1u, 16u);
  return std::clamp(processors, 8u, 16u);
}

TDigestAhead::TDigestAhead(TPassEntries& entries, unsigned helpers, TPassProfile* profile,
                           std::int64_t recentTicks)
    : FEntries(entries), FProfile(profile), FRecentTicks(recentTicks) {
  if (FEntries.Count() == 0) return;
  helpers = static_cast<unsigned>(std::min<std::size_t>(helpers, FEntries.Count()));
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
    if (index >= FEntries.Count()) return;
    TPassEntry& entry = FEntries[index];
    if (entry.earlyPath.empty()) continue;
    EStage listed = EStage::Listed;
    // The pass's thread may have come to this entry first and checks it itself.
    if (!entry.stage.compare_exchange_strong(listed, EStage::Digesting)) continue;
    Digest(entry);
    entry.stage.store(EStage::Checked);
    FEntries.Moved(index);
  }
}

void TDigestAhead::Digest(TPassEntry& entry) {
  entry.earlyStarted = fs::StampClockNow();
  try {
    entry.earlyUsable = CheckLocalFile(entry.earlyPath, entry.early, &FStop, FProfile);
  } catch (const std::exception&) {
    // The entry's own check reports the error at its turn.
    entry.earlyUsable = false;
  }
  if (entry.earlyUsable) {
    TPassEntry::THint& hint = entry.hint;
    hint.copy = entry.early.stamp.isFile ? TLocalCopy::File : TLocalCopy::None;
    const std::size_t length = std::min(entry.early.digest.size(), sizeof hint.digest);
    std::copy_n(entry.early.digest.data(), length, hint.digest);
    hint.length = static_cast<unsigned char>(length);
  }
}

void TDigestAhead::Reach(std::size_t index) {
  if (index >= FEntries.Count()) return;
  std::atomic<EStage>& stage = FEntries[index].stage;
  for (;;) {
    EStage now = stage.load();
    switch (now) {
      case EStage::Listed:
      case EStage::Checked:
        if (stage.compare_exchange_strong(now, EStage::Turn)) {
          // A transfer loop may wait for this entry's digest, which no helper will make now.
          if (now == EStage::Listed) FEntries.Moved(index);
          return;
        }
        break;
      case EStage::Digesting: {
        TProfiledScope waiting(FProfile ? &FProfile->waitNs : nullptr);
        FEntries.WaitWhile(index, EStage::Digesting);
        break;
      }
      default:
        return;
    }
  }
}

bool TDigestAhead::TakeCheck(std::size_t index, const std::string& path, TLocalFileCheck& check) {
  if (index >= FEntries.Count()) return false;
  Reach(index);
  TPassEntry& entry = FEntries[index];
  if (!entry.earlyUsable || path != entry.earlyPath) return false;
  entry.earlyUsable = false;  // taken once

  const fs::TFileStamp now = fs::StampAt(path);
  if (now != entry.early.stamp) return false;
  if (now.isFile) {
    const std::int64_t settled = entry.earlyStarted - FRecentTicks;
    if (now.modified >= settled || now.changed >= settled || now.created >= settled) return false;
  }
  check = std::move(entry.early);
  return true;
}

}  // namespace vornak
