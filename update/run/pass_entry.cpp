/*
 * Builds the entry table of one pass and lets threads sleep until an entry's stage changes. A
 * mover stores the new stage first and calls Moved afterwards, which takes a lock only when a
 * sleeper may exist. FAwaited holds a single index, so just one thread may use WaitWhile.
 */
#include "update/run/pass_entry.h"

#include <limits>
#include <unordered_set>
#include <utility>

#include "platform/text/ascii.h"

namespace vornak {

namespace {

constexpr std::size_t kNoEntry = std::numeric_limits<std::size_t>::max();

}  // namespace

TPassEntries::TPassEntries(std::vector<std::string> earlyPaths)
    : FCount(earlyPaths.size()),
      FEntries(std::make_unique<TPassEntry[]>(earlyPaths.size())),
      FAwaited(kNoEntry) {
  std::unordered_set<std::string> seen;
  seen.reserve(FCount);
  for (std::size_t i = 0; i < FCount; ++i) {
    std::string& path = earlyPaths[i];
    if (!path.empty() && !seen.insert(AsciiLower(path)).second) path.clear();
    FEntries[i].earlyPath = std::move(path);
  }
}

void TPassEntries::WaitWhile(std::size_t index, TPassEntry::EStage stage) {
  const std::atomic<TPassEntry::EStage>& at = FEntries[index].stage;
  if (at.load() != stage) return;
  std::unique_lock<TMutex> lock(FLock);
  // Stored before the stage is tested again, while a mover stores the stage before it reads
  // FAwaited: one of them must see the other, so no wake is lost.
  FAwaited.store(index);
  FMoved.wait(lock, [&] { return at.load() != stage; });
  FAwaited.store(kNoEntry);
}

void TPassEntries::WakeAhead() {
  if (FAheadWaiters.load() == 0) return;
  std::lock_guard<TMutex> lock(FAheadLock);
  FAheadMoved.notify_all();
}

void TPassEntries::Moved(std::size_t index) {
  WakeAhead();
  if (FAwaited.load() != index) return;
  // Taking the lock orders this wake after the waiter's test of the stage and before its sleep.
  std::lock_guard<TMutex> lock(FLock);
  FMoved.notify_all();
}

}  // namespace vornak
