// Digests of the entries ahead of the one the pass is at, made on helper threads while the pass
// reports, downloads and hands its lines over, so that a pass with nothing to do keeps every
// processor hashing and the disk reading.
//
// The pass still decides each entry at its turn, in order, from a check of its own: an early
// digest only saves it the reading. It is taken only when nothing says the file could differ
// from what was read:
// - the entry's local path at its turn is the one the helper read (the case-insensitive
//   resolution can change when the pass stores a file);
// - the path's stamp at the turn (kind, size, times, and on POSIX device and node) equals the
//   stamp the helper took before reading the first byte. Any write, truncation, rename or
//   replacement after that moment moves the size, the modification time or the change time,
//   which programs do not set back (a program may put the modification time back); a
//   replacement also has a new node (POSIX) or creation time (Windows);
// - the stamp's times lie before the moment the helper began, less kRecentTicks. A file system
//   keeps times coarsely (a clock tick here, 2 s on FAT), so a write just after the helper's
//   stamp could leave times equal to those of a file changed just before; such a recent file is
//   read again at its turn.
// Everything else (no early digest yet, an error, a path met twice in the list, a stamp that
// moved) makes the pass check the file itself at its turn, as it did before, so a file that
// cannot be opened still gives its "File open error" at its own entry.
//
// Helpers read only while the object lives: the destructor stops them within one 8 KiB read and
// waits for them, so no file is read after the pass has ended. They are not the pass's worker:
// that thread keeps its own processor affinity, and helpers may run on any processor the program
// may use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/threads/thread_sync.h"
#include "update/file_digest.h"

namespace vornak {

struct TPassProfile;

class TDigestAhead {
 public:
  // How far stamp times must lie behind the start of their early digest.
  static constexpr std::int64_t kRecentTicks = 3 * fs::kStampTicksPerSecond;

  // paths[i]: entry i's local path as resolved before the loop, or empty text for an entry not
  // to digest early. `helpers` threads start at once (none for 0). `recentTicks` is for tests.
  TDigestAhead(std::vector<std::string> paths, unsigned helpers, TPassProfile* profile,
               std::int64_t recentTicks = kRecentTicks);
  ~TDigestAhead();
  TDigestAhead(const TDigestAhead&) = delete;
  TDigestAhead& operator=(const TDigestAhead&) = delete;

  // At entry `index`'s turn, on the pass's thread, with the entry's path now: true with the
  // entry's check in `check` when an early one can stand for a check made now (see above),
  // waiting for a helper that is making it; false when the caller must check the file itself.
  // Call once per entry, in any order.
  bool TakeCheck(std::size_t index, const std::string& path, TLocalFileCheck& check);

  // What a helper found at entry `index`, for guessing ahead of the entry's turn whether its file
  // will need a download (the transfers made ahead, update/transfers_ahead.h). Any thread, at any
  // time; never waits, and never stands for the check at the entry's turn.
  struct THint {
    enum EKind { Pending, Unknown, NoFile, File };
    EKind kind = Pending;     // Pending: no helper has finished the entry yet; Unknown: none will
    std::string_view digest;  // File: the digest as read (valid while the object lives)
  };
  THint Hint(std::size_t index) const;
  // Entry `index`'s path as resolved before the loop (empty for an entry not digested early).
  const std::string& EarlyPath(std::size_t index) const { return FPaths[index]; }

  // Waits until the helpers have looked at every entry (for tests, which then know what was
  // digested early).
  void WaitForHelpers();

  // The number of helpers for the processors the program may use.
  static unsigned HelperCount();

 private:
  enum TSlotState : unsigned char { Free, Helper, Caller, Done };
  struct TSlot {
    std::atomic<unsigned char> state{Free};
    bool usable = false;       // Done with a digest or a "no file" that may stand
    std::int64_t started = 0;  // StampClockNow() before the stamp was taken
    TLocalFileCheck check;
    // Hint's copy of what was found, apart from `check`, which the pass's thread takes away.
    // Written before the state becomes Done.
    bool hintIsFile = false;
    unsigned char hintLength = 0;
    char hintDigest[32] = {};
  };

  void HelperLoop();
  void Digest(std::size_t index);

  std::vector<std::string> FPaths;
  std::unique_ptr<TSlot[]> FSlots;
  TPassProfile* FProfile;
  std::int64_t FRecentTicks;
  std::atomic<std::size_t> FNext{0};  // the next entry a helper looks at
  std::atomic<bool> FStop{false};

  // The pass's thread waits here for the entry in FAwaited; a helper that finishes that entry
  // wakes it. Only the waiting takes the lock.
  TMutex FLock;
  TCondition FFinished;
  std::atomic<std::size_t> FAwaited;

  std::vector<std::thread> FHelpers;
};

}  // namespace vornak
