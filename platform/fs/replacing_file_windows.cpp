// The Windows side of replacing_file.h: the wide API, with MoveFileExW to replace.
#include "platform/fs/replacing_file.h"

#include <windows.h>

#include "platform/fs/wide_path_windows.h"

namespace vornak::fs {

namespace {

HANDLE AsHandle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace

void RemoveStaleTemporary(const std::string& target) {
  const std::string temporary = TemporaryPathFor(target);
  // The result is ignored, since there is normally nothing to delete.
  if (!temporary.empty()) DeleteFileW(WidePath(temporary).c_str());
}

bool TReplacingFile::Open(const std::string& target) {
  Discard();
  const std::string temporary = TemporaryPathFor(target);
  if (temporary.empty() || target.find('\0') != std::string::npos) return false;
  const std::wstring wideTemporary = WidePath(temporary);
  // A stale file at the name is removed and the file made again; it is rarely there, so it is
  // not removed first (one request less per file under Wine).
  const auto create = [&wideTemporary] {
    return CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE handle = create();
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS &&
      DeleteFileW(wideTemporary.c_str())) {
    handle = create();
  }
  if (handle == INVALID_HANDLE_VALUE) {
    FError = static_cast<int>(GetLastError());
    FTarget = target;
    return false;
  }
  FHandle = reinterpret_cast<std::intptr_t>(handle);
  FTarget = target;
  FTemporary = temporary;
  return true;
}

bool TReplacingFile::Reopen(const std::string& target, std::uint64_t keep) {
  Discard();
  const std::string temporary = TemporaryPathFor(target);
  if (temporary.empty() || target.find('\0') != std::string::npos) return false;
  // A reparse point at the name is opened itself, never followed, and then refused.
  HANDLE handle = CreateFileW(WidePath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(keep);
  const bool regular =
      GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (!regular || size < keep || !SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handle)) {
    CloseHandle(handle);
    return false;
  }
  FHandle = reinterpret_cast<std::intptr_t>(handle);
  FTarget = target;
  FTemporary = temporary;
  return true;
}

bool TReplacingFile::Write(const void* data, std::size_t count) {
  if (FHandle == -1) return false;
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(AsHandle(FHandle), bytes, chunk, &written, nullptr) || written == 0) {
      FError = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL
                                                               : static_cast<int>(GetLastError());
      return false;
    }
    bytes += written;
    count -= written;
  }
  return true;
}

bool TReplacingFile::Commit() {
  if (FHandle == -1) return false;
  const bool closed = CloseHandle(AsHandle(FHandle)) != 0;
  FHandle = -1;
  if (closed && MoveFileExW(WidePath(FTemporary).c_str(), WidePath(FTarget).c_str(),
                            MOVEFILE_REPLACE_EXISTING)) {
    FTemporary.clear();
    return true;
  }
  FError = static_cast<int>(GetLastError());
  Discard();
  return false;
}

void TReplacingFile::Keep() {
  if (FHandle != -1) {
    CloseHandle(AsHandle(FHandle));
    FHandle = -1;
  }
  FTemporary.clear();
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (path.find('\0') != std::string::npos ||
      !GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return std::nullopt;
  }
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool AnythingAt(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  if (GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool WriteSmallFile(const std::string& path, std::string_view bytes) {
  if (path.find('\0') != std::string::npos) return false;
  HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool written =
      GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      SetEndOfFile(handle);
  while (written && !bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD n = 0;
    written = WriteFile(handle, bytes.data(), chunk, &n, nullptr) && n > 0;
    if (written) bytes.remove_prefix(n);
  }
  return CloseHandle(handle) && written;
}

void TReplacingFile::Discard() noexcept {
  // Closing comes before deleting for the same sharing reason; after a failed Commit the handle is
  // already -1 and only the deletion remains.
  if (FHandle != -1) {
    CloseHandle(AsHandle(FHandle));
    FHandle = -1;
  }
  if (!FTemporary.empty()) {
    DeleteFileW(WidePath(FTemporary).c_str());
    FTemporary.clear();
  }
}

}  // namespace vornak::fs
