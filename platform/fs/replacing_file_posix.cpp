// The POSIX side of replacing_file.h: open with O_EXCL, rename over the target.
#include "platform/fs/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vornak::fs {

void RemoveStaleTemporary(const std::string& target) {
  const std::string temporary = TemporaryPathFor(target);
  if (!temporary.empty() && temporary.find('\0') == std::string::npos) {
    ::unlink(temporary.c_str());
  }
}

bool TReplacingFile::Open(const std::string& target) {
  Discard();
  const std::string temporary = TemporaryPathFor(target);
  if (temporary.empty() || target.find('\0') != std::string::npos) return false;

  // The replaced file's permission bits carry over; a link, or nothing, gives the default for a
  // new file (0666 less the umask). Set-id and sticky bits are not carried onto new content.
  struct stat old {};
  const bool keepMode = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const mode_t mode = keepMode ? (old.st_mode & 0777) : 0666;

  // O_EXCL and O_NOFOLLOW: never write into something another process put at that name. A stale
  // one is removed and the file made again; it is rarely there, so it is not removed first (an
  // unlink takes the folder's lock even when nothing is at the name).
  const auto create = [&] {
    int made;
    do {
      made = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    } while (made < 0 && errno == EINTR);
    return made;
  };
  int descriptor = create();
  if (descriptor < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0) descriptor = create();
  if (descriptor < 0) {
    FError = errno;
    FTarget = target;
    return false;
  }
  FHandle = descriptor;
  FTarget = target;
  FTemporary = temporary;
  // open() applied the umask; the replaced file's bits are wanted exactly.
  if (keepMode && ::fchmod(descriptor, mode) != 0) {
    FError = errno;
    Discard();
    return false;
  }
  return true;
}

bool TReplacingFile::Reopen(const std::string& target, std::uint64_t keep) {
  Discard();
  const std::string temporary = TemporaryPathFor(target);
  if (temporary.empty() || target.find('\0') != std::string::npos) return false;
  int descriptor;
  do {
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return false;
  struct stat kept {};
  if (::fstat(descriptor, &kept) != 0 || !S_ISREG(kept.st_mode) ||
      static_cast<std::uint64_t>(kept.st_size) < keep ||
      ::ftruncate(descriptor, static_cast<off_t>(keep)) != 0 ||
      ::lseek(descriptor, static_cast<off_t>(keep), SEEK_SET) < 0) {
    ::close(descriptor);
    return false;
  }
  FHandle = descriptor;
  FTarget = target;
  FTemporary = temporary;
  return true;
}

bool TReplacingFile::Write(const void* data, std::size_t count) {
  if (FHandle < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t written = ::write(static_cast<int>(FHandle), bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      FError = written < 0 ? errno : ENOSPC;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool TReplacingFile::Commit() {
  if (FHandle < 0) return false;
  // Linux releases the descriptor even when close reports an error, so it is not retried; an
  // error here (a write that failed late) means the content is not known to be complete.
  const bool closed = ::close(static_cast<int>(FHandle)) == 0;
  FHandle = -1;
  if (closed && ::rename(FTemporary.c_str(), FTarget.c_str()) == 0) {
    FTemporary.clear();
    return true;
  }
  FError = errno;
  Discard();
  return false;
}

void TReplacingFile::Keep() {
  if (FHandle >= 0) {
    ::close(static_cast<int>(FHandle));
    FHandle = -1;
  }
  FTemporary.clear();
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
  struct stat info {};
  if (path.find('\0') != std::string::npos || ::lstat(path.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.st_size);
}

bool AnythingAt(const std::string& path) {
  struct stat info {};
  if (path.find('\0') != std::string::npos) return false;
  return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool WriteSmallFile(const std::string& path, std::string_view bytes) {
  if (path.find('\0') != std::string::npos) return false;
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return false;
  struct stat info {};
  bool written =
      ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(descriptor, 0) == 0;
  while (written && !bytes.empty()) {
    const ssize_t n = ::write(descriptor, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(descriptor) == 0 && written;
}

void TReplacingFile::Discard() noexcept {
  if (FHandle >= 0) {
    ::close(static_cast<int>(FHandle));
    FHandle = -1;
  }
  if (!FTemporary.empty()) {
    ::unlink(FTemporary.c_str());
    FTemporary.clear();
  }
}

}  // namespace vornak::fs
