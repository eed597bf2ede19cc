#include "platform/fs/shared_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vornak::fs {

TSharedFile::~TSharedFile() {
  if (FHandle >= 0) ::close(static_cast<int>(FHandle));
}

bool TSharedFile::Open(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  FHandle = fd;
  return true;
}

bool TSharedFile::Seek(std::int64_t offset) {
  return ::lseek(static_cast<int>(FHandle), static_cast<off_t>(offset),
                 offset < 0 ? SEEK_END : SEEK_SET) >= 0;
}

std::int32_t TSharedFile::Read(std::uint8_t* buffer, std::int32_t count) {
  // read() may return fewer bytes than asked before the end (a signal, a network or FUSE file
  // system), so keep reading until the request is met or the file ends: a short result then
  // means the end of the file, as the caller takes it.
  std::int32_t got = 0;
  while (got < count) {
    const ssize_t n =
        ::read(static_cast<int>(FHandle), buffer + got, static_cast<std::size_t>(count - got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::int32_t>(n);
  }
  return got;
}

}  // namespace vornak::fs
