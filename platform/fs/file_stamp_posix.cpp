/*
 * Fills a stamp from one stat call and reads the clock through the same conversion, so file times
 * and clock values compare directly.
 */
#include "platform/fs/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

namespace vornak::fs {

namespace {

// 2 seconds and 5 nanoseconds give 2,000,000,005.
std::int64_t Ticks(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kStampTicksPerSecond + time.tv_nsec;
}

}  // namespace

TFileStamp StampAt(const std::string& path) {
  TFileStamp stamp;
  // c_str() would end at the embedded NUL and stat would examine a different, shorter path.
  if (path.find('\0') != std::string::npos) return stamp;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return stamp;
  stamp.isFile = true;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.node = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  stamp.kind = static_cast<std::uint32_t>(info.st_mode);
  stamp.modified = Ticks(info.st_mtim);
  stamp.changed = Ticks(info.st_ctim);
  return stamp;
}

std::int64_t StampClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Ticks(now);
}

}  // namespace vornak::fs
