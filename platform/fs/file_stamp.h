// What the file system tells of a path without opening it, kept to see later whether the file
// there may have changed: the kind, size and times (and, here, the device and node). Two stamps
// of one path are equal only when nothing in them moved.
#pragma once

#include <cstdint>
#include <string>

namespace vornak::fs {

struct TFileStamp {
  bool isFile = false;       // a regular file, links followed (FileExists answers this)
  std::uint64_t device = 0;  // POSIX st_dev; 0 on Windows, whose path query has none
  std::uint64_t node = 0;    // POSIX st_ino; 0 on Windows
  std::uint64_t size = 0;
  std::uint32_t kind = 0;     // POSIX st_mode; Windows file attributes
  std::int64_t modified = 0;  // last write, in kStampTicksPerSecond since the system's epoch
  // The change time (POSIX ctime, the NT file system's ChangeTime), which every write, rename
  // and change of the other times moves and which programs do not set back.
  std::int64_t changed = 0;
  // Windows: the creation time, new for every copied or replacing file; 0 on POSIX.
  std::int64_t created = 0;

  bool operator==(const TFileStamp&) const = default;
};

#ifdef _WIN32
inline constexpr std::int64_t kStampTicksPerSecond = 10'000'000;  // FILETIME
#else
inline constexpr std::int64_t kStampTicksPerSecond = 1'000'000'000;
#endif

// The stamp of what is at `path` now, from one query by name (stat; on Windows the query behind
// GetFileAttributesEx, which also gives the change time). Nothing there, or a name that is not a
// regular file (a folder, FIFO, device or socket), gives isFile false and zeroes.
TFileStamp StampAt(const std::string& path);

// The system clock in the stamps' ticks and from their epoch.
std::int64_t StampClockNow();

}  // namespace vornak::fs
