/*
 * Opens an existing file through the ANSI Windows API and keeps its handle as an integer, where -1
 * has the same value as INVALID_HANDLE_VALUE. Seek and Read share that handle's file pointer, so a
 * successful Open has to come first, and the destructor closes the handle.
 */
#include "platform/fs/shared_file.h"

#include <windows.h>

namespace vornak::fs {
namespace {

HANDLE AsHandle(std::intptr_t value) {
  return reinterpret_cast<HANDLE>(value);
}

}  // namespace

TSharedFile::~TSharedFile() {
  if (AsHandle(FHandle) != INVALID_HANDLE_VALUE) CloseHandle(AsHandle(FHandle));
}

bool TSharedFile::Open(const std::string& path) {
  const HANDLE handle =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FHandle = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

bool TSharedFile::Seek(std::int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  // An offset of -128 lands 128 bytes before the end; 0 counts as the start.
  return SetFilePointerEx(AsHandle(FHandle), distance, nullptr,
                          offset < 0 ? FILE_END : FILE_BEGIN) != 0;
}

std::int32_t TSharedFile::Read(std::uint8_t* buffer, std::int32_t count) {
  // A disk file's ReadFile returns fewer bytes than asked only at the end of the file.
  DWORD got = 0;
  if (!ReadFile(AsHandle(FHandle), buffer, static_cast<DWORD>(count), &got, nullptr)) return -1;
  return static_cast<std::int32_t>(got);
}

}  // namespace vornak::fs
