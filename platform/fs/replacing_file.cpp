#include "platform/fs/replacing_file.h"

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vornak::fs {

namespace {

constexpr std::string_view kTemporarySuffix = ".vornakupd-part";
// The longest file name, in bytes, that common file systems take (NAME_MAX, and 255 UTF-16 units
// on Windows).
constexpr std::size_t kMaxNameBytes = 255;

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/' || c == ':';
#else
  return c == '/';
#endif
}

#ifdef _WIN32

// Paths are 8-bit text in the system code page; the wide API takes them converted from it.
std::wstring WidePath(const std::string& path) {
  if (path.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  return wide;
}

#endif

}  // namespace

std::string TemporaryPathFor(const std::string& target) {
  std::size_t nameStart = target.size();
  while (nameStart > 0 && !IsSeparator(target[nameStart - 1])) --nameStart;
  if (nameStart == target.size()) return {};
  const std::string_view name(target.data() + nameStart, target.size() - nameStart);
  std::string temporary = target.substr(0, nameStart);
  temporary += '.';
  if (1 + name.size() + kTemporarySuffix.size() <= kMaxNameBytes) {
    temporary += name;
  } else {
    // The full name would not fit a file system's name limit, and a file with a long name could
    // then never be stored. The name is cut short and a digest of the whole name keeps the
    // temporary name apart from that of any other long name sharing the same beginning.
    std::uint32_t digest = 2166136261u;  // FNV-1a
    for (const char c : name) digest = (digest ^ static_cast<unsigned char>(c)) * 16777619u;
    char tag[10];
    std::snprintf(tag, sizeof tag, "~%08x", static_cast<unsigned>(digest));
    temporary += name.substr(0, kMaxNameBytes - 1 - 9 - kTemporarySuffix.size());
    temporary += tag;
  }
  temporary += kTemporarySuffix;
  return temporary;
}

bool IsTemporaryName(std::string_view name) {
  return name.size() > 1 + kTemporarySuffix.size() && name.front() == '.' &&
         name.ends_with(kTemporarySuffix);
}

TReplacingFile::~TReplacingFile() {
  Discard();
}

#ifdef _WIN32

void RemoveStaleTemporary(const std::string& target) {
  const std::string temporary = TemporaryPathFor(target);
  if (!temporary.empty()) DeleteFileW(WidePath(temporary).c_str());
}

bool TReplacingFile::Open(const std::string& target) {
  Discard();
  const std::string temporary = TemporaryPathFor(target);
  if (temporary.empty() || target.find('\0') != std::string::npos) return false;
  const std::wstring wideTemporary = WidePath(temporary);
  DeleteFileW(wideTemporary.c_str());
  HANDLE handle = CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FHandle = handle;
  FTarget = target;
  FTemporary = temporary;
  return true;
}

bool TReplacingFile::Write(const void* data, std::size_t count) {
  if (FHandle == nullptr) return false;
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(FHandle), bytes, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    bytes += written;
    count -= written;
  }
  return true;
}

bool TReplacingFile::Commit() {
  if (FHandle == nullptr) return false;
  const bool closed = CloseHandle(static_cast<HANDLE>(FHandle)) != 0;
  FHandle = nullptr;
  if (closed && MoveFileExW(WidePath(FTemporary).c_str(), WidePath(FTarget).c_str(),
                            MOVEFILE_REPLACE_EXISTING)) {
    FTemporary.clear();
    return true;
  }
  Discard();
  return false;
}

void TReplacingFile::Discard() noexcept {
  if (FHandle != nullptr) {
    CloseHandle(static_cast<HANDLE>(FHandle));
    FHandle = nullptr;
  }
  if (!FTemporary.empty()) {
    DeleteFileW(WidePath(FTemporary).c_str());
    FTemporary.clear();
  }
}

#else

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

  ::unlink(temporary.c_str());
  int descriptor;
  do {
    // O_EXCL and O_NOFOLLOW: never write into something another process put at that name.
    descriptor =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return false;
  FDescriptor = descriptor;
  FTarget = target;
  FTemporary = temporary;
  // open() applied the umask; the replaced file's bits are wanted exactly.
  if (keepMode && ::fchmod(descriptor, mode) != 0) {
    Discard();
    return false;
  }
  return true;
}

bool TReplacingFile::Write(const void* data, std::size_t count) {
  if (FDescriptor < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t written = ::write(FDescriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

bool TReplacingFile::Commit() {
  if (FDescriptor < 0) return false;
  // Linux releases the descriptor even when close reports an error, so it is not retried; an
  // error here (a write that failed late) means the content is not known to be complete.
  const bool closed = ::close(FDescriptor) == 0;
  FDescriptor = -1;
  if (closed && ::rename(FTemporary.c_str(), FTarget.c_str()) == 0) {
    FTemporary.clear();
    return true;
  }
  Discard();
  return false;
}

void TReplacingFile::Discard() noexcept {
  if (FDescriptor >= 0) {
    ::close(FDescriptor);
    FDescriptor = -1;
  }
  if (!FTemporary.empty()) {
    ::unlink(FTemporary.c_str());
    FTemporary.clear();
  }
}

#endif

}  // namespace vornak::fs
