#include "platform/fs/local_files.h"

#include <windows.h>

#include "platform/fs/io_error.h"
#include "platform/fs/system_reason.h"

namespace vornak::fs {

bool IsFolderSeparator(char c) {
  // The colon counts too, so in "C:a.txt" the name starts after the drive.
  return c == '\\' || c == '/' || c == ':';
}

bool IsAbsolutePath(std::string_view path) {
  return (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         path.starts_with("\\\\");
}

bool RemoveLocalFile(const std::string& path) {
  return DeleteFileA(path.c_str()) != FALSE;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void MakeDirectory(const std::string& path) {
  if (!CreateDirectoryA(path.c_str(), nullptr)) {
    const int code = static_cast<int>(GetLastError());
    throw EInOutError(code, ReasonLine(code, path, true));
  }
}

}  // namespace vornak::fs
