// Digests of the entries ahead of the one the pass is at, made on helper threads while the pass
// reports, downloads and hands its lines over, so that a pass with nothing to do keeps every
// processor hashing and the disk reading. The pass still decides each entry at its turn, from a
// check of its own: an early digest only saves it the reading (TakeCheck says when).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "update/hash/file_digest.h"
#include "update/run/pass_entry.h"

namespace vornak {

struct TPassProfile;

class TDigestAhead {
 public:
  // How far stamp times must lie behind the start of their early digest.
  static constexpr std::int64_t kRecentTicks = 3 * fs::kStampTicksPerSecond;

  // Digests the entries' early paths (TPassEntry::earlyPath; an empty one is left to its turn),
  // moving each it takes from Listed through Digesting to Checked. `helpers` threads start at
  // once (none for 0); they are not the pass's worker: that thread keeps its own processor
  // affinity, and helpers may run on any processor the program may use. `recentTicks` is for
  // tests. `entries` must outlive the object.
  TDigestAhead(TPassEntries& entries, unsigned helpers, TPassProfile* profile,
               std::int64_t recentTicks = kRecentTicks);
  // Stops the helpers within one 8 KiB read and waits for them, so no file is read after the pass.
  ~TDigestAhead();
  TDigestAhead(const TDigestAhead&) = delete;
  TDigestAhead& operator=(const TDigestAhead&) = delete;

  // Whether helpers digest ahead at all: without them an entry's hint never comes.
  bool Digesting() const { return !FHelpers.empty(); }

  // At entry `index`'s turn, on the pass's thread, with the entry's path now: reaches the entry
  // (Reach), then true with the entry's check in `check` when an early one can stand for a check
  // made now; false when the caller must check the file itself. Call once per entry, in any
  // order. An early check stands only when nothing says the file could differ from what was read:
  // - the entry's local path at its turn is the one the helper read (the case-insensitive
  //   resolution can change when the pass stores a file);
  // - the path's stamp at the turn (kind, size, times, and on POSIX device and node) equals the
  //   stamp the helper took before reading the first byte. Any write, truncation, rename or
  //   replacement after that moment moves the size, the modification time or the change time,
  //   which programs do not set back (a program may put the modification time back); a
  //   replacement also has a new node (POSIX) or creation time (Windows);
  // - the stamp's times lie before the moment the helper began, less kRecentTicks. A file system
  //   keeps times coarsely (a clock tick here, 2 s on FAT), so a write just after the helper's
  //   stamp could leave times equal to those of a file changed just before; such a recent file
  //   is read again at its turn.
  // Everything else (no early digest yet, an error, a path met twice in the list, a stamp that
  // moved) leaves the check to the turn, so a file that cannot be opened still gives its "File
  // open error" at its own entry.
  bool TakeCheck(std::size_t index, const std::string& path, TLocalFileCheck& check);

  // On the pass's thread at the start of entry `index`'s turn: no helper starts on the entry any
  // more, and one that is digesting it is waited for. The entry is then in Turn, or still in
  // Fetching or Fetched (a transfer ahead has it).
  void Reach(std::size_t index);

  // Waits until the helpers have looked at every entry (for tests, which then know what was
  // digested early).
  void WaitForHelpers();

  // The number of helpers for the processors the program may use.
  static unsigned HelperCount();

 private:
  void HelperLoop();
  void Digest(TPassEntry& entry);

  TPassEntries& FEntries;
  TPassProfile* FProfile;
  std::int64_t FRecentTicks;
  std::atomic<std::size_t> FNext{0};  // the next entry a helper looks at
  std::atomic<bool> FStop{false};
  std::vector<std::thread> FHelpers;
};

}  // namespace vornak
