// The POSIX side of ini_file.h: our own text rules (ini_text.h) over the file's bytes, written
// through a temporary file renamed over the original.
#include "platform/ini/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "platform/ini/ini_text.h"

namespace vornak::ini {
namespace {

// A new file takes this system's line ending.
constexpr TLineEnding kNewFileEnding = TLineEnding::Lf;

// Numbers the temporary files of one process, so that two writes at once never share one.
std::atomic<unsigned> gTempCounter{0};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  return path.substr(FolderOf(path).size());
}

// The file's bytes with `key` set in `section`, or nothing when they are the bytes it already
// holds (the file is then left untouched). `old` is nothing when there is no file yet. A key or
// value the text rules refuse is a failed write.
std::optional<std::string> ChangedContent(const std::optional<std::string>& old,
                                          std::string_view section, std::string_view key,
                                          std::string_view value) {
  std::string bytes;
  try {
    bytes = SetIniValue(old.value_or(std::string()), section, key, value, kNewFileEnding);
  } catch (const std::invalid_argument& e) {
    throw EIniWriteError(e.what());
  }
  if (old && *old == bytes) return std::nullopt;
  return bytes;
}

[[noreturn]] void Fail(const char* step, const std::string& path, int error) {
  throw EIniWriteError(std::string(step) + " " + path + ": " +
                       std::generic_category().message(error));
}

class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  TFd(TFd&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Close(); }
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  void Reset(int fd) {
    Close();
    FFd = fd;
  }
  // Returns 0 or the errno of a failed close.
  int Close() {
    if (FFd < 0) return 0;
    const int result = ::close(FFd);
    FFd = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int FFd;
};

// Opens an existing regular file. Returns an invalid descriptor when it does not exist; any other
// failure (including a folder, FIFO or device at the path) gives its errno through `error`.
TFd OpenRegular(const std::string& path, int flags, int& error) {
  error = 0;
  // O_NONBLOCK so that a FIFO at the path cannot hang the open or the read.
  TFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) {
    error = errno == ENOENT ? 0 : errno;
    return fd;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    error = EINVAL;
  }
  if (error != 0) fd.Close();
  return fd;
}

// Reads from the descriptor's current position to the end; 0 or the errno of the failure.
int ReadAll(int fd, std::string& bytes) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

void WriteAll(int fd, const std::string& bytes, off_t offset, const std::string& path) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot write", path, errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
}

// Used only when the folder forbids the temporary file but the file itself may be written.
void RewriteInPlace(int fd, const std::string& path, const std::string& bytes) {
  WriteAll(fd, bytes, 0, path);
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) Fail("Cannot write", path, errno);
  if (::fsync(fd) != 0) Fail("Cannot write", path, errno);
}

// Removes the temporary file unless it was renamed into place.
class TTempFile {
 public:
  TTempFile() = default;
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  ~TTempFile() {
    fd.Close();
    if (!path.empty() && !committed) ::unlink(path.c_str());
  }
  std::string path;
  TFd fd;
  bool committed = false;
};

void SyncFolder(const std::string& folder) {
  TFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) static_cast<void>(::fsync(dir.Get()));  // best effort: the rename is done
}

// The path a write goes to: a link's final target, so that the link itself stays.
std::string WriteTarget(const std::string& path, bool& danglingLink) {
  danglingLink = false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    danglingLink = true;
    return path;
  }
  std::string target(resolved);
  std::free(resolved);
  return target;
}

void StoreValue(const std::string& path, std::string_view section, std::string_view key,
                std::string_view value) {
  bool danglingLink = false;
  const std::string target = WriteTarget(path, danglingLink);

  // Opening for writing first: a file the user may not write fails even when the folder would
  // let us replace it.
  int error = 0;
  TFd existing = OpenRegular(target, O_RDWR, error);
  if (error != 0) Fail("Cannot open", target, error);
  std::optional<std::string> old;
  struct stat st {};
  if (existing.Valid()) {
    old.emplace();
    if (const int readError = ReadAll(existing.Get(), *old); readError != 0) {
      Fail("Cannot read", target, readError);
    }
    if (::fstat(existing.Get(), &st) != 0) Fail("Cannot read", target, errno);
  }

  const std::optional<std::string> changed = ChangedContent(old, section, key, value);
  if (!changed) return;
  const std::string& bytes = *changed;

  if (danglingLink) {
    // Nothing to lose: create the file the link names, through the link.
    TFd created(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!created.Valid()) Fail("Cannot create", target, errno);
    RewriteInPlace(created.Get(), target, bytes);
    if (const int closeError = created.Close(); closeError != 0) {
      Fail("Cannot write", target, closeError);
    }
    return;
  }

  const std::string folder = FolderOf(target);
  const std::string stem =
      folder + "." + NameOf(target) + ".vornakupd-" + std::to_string(::getpid()) + "-";
  TTempFile temp;
  for (int attempt = 0; attempt < 100 && !temp.fd.Valid(); ++attempt) {
    const std::string candidate = stem + std::to_string(gTempCounter.fetch_add(1));
    // A new file gets the usual default (0666 less the umask); a replacement the old bits below.
    const int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : 0666);
    if (fd >= 0) {
      temp.fd.Reset(fd);
      temp.path = candidate;
      break;
    }
    const int createError = errno;
    if (createError == EEXIST) continue;  // a leftover of a crashed write, or another writer
    if (old && (createError == EACCES || createError == EPERM || createError == EROFS)) {
      return RewriteInPlace(existing.Get(), target, bytes);
    }
    Fail("Cannot create", candidate, createError);
  }
  if (!temp.fd.Valid()) Fail("Cannot create", stem + "*", EEXIST);

  if (old) {
    // The owner first: changing it may clear set-id bits that the mode then restores.
    if (::fchown(temp.fd.Get(), st.st_uid, st.st_gid) != 0) {
      // Not permitted for an ordinary user on another's file; the mode still applies.
    }
    if (::fchmod(temp.fd.Get(), st.st_mode & 07777) != 0) Fail("Cannot write", temp.path, errno);
  }
  WriteAll(temp.fd.Get(), bytes, 0, temp.path);
  if (::fsync(temp.fd.Get()) != 0) Fail("Cannot write", temp.path, errno);
  if (const int closeError = temp.fd.Close(); closeError != 0) {
    Fail("Cannot write", temp.path, closeError);
  }
  if (::rename(temp.path.c_str(), target.c_str()) != 0) Fail("Cannot replace", target, errno);
  temp.committed = true;
  SyncFolder(folder);
}

}  // namespace

std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
  std::optional<std::string> bytes;
  int error = 0;
  TFd fd = OpenRegular(path, O_RDONLY, error);
  if (fd.Valid()) {
    bytes.emplace();
    if (ReadAll(fd.Get(), *bytes) != 0) bytes.reset();
  }
  if (!bytes) return std::string(defaultValue);
  std::optional<std::string> value = FindIniValue(*bytes, section, key);
  return value ? std::move(*value) : std::string(defaultValue);
}

void WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value) {
  StoreValue(path, section, key, value);
}

}  // namespace vornak::ini
