#include "platform/fs/local_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/io_error.h"
#include "platform/fs/system_reason.h"

namespace vornak::fs {

bool IsFolderSeparator(char c) {
  return c == '/';
}

bool IsAbsolutePath(std::string_view path) {
  return path.starts_with('/');
}

bool RemoveLocalFile(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  return ::unlink(path.c_str()) == 0;
}

bool IsDirectory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat info {};
  // stat follows links, so a link to a directory counts as one.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void MakeDirectory(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw EInOutError(123);  // ERROR_INVALID_NAME
  while (::mkdir(path.c_str(), 0777) != 0) {
    if (errno != EINTR) {
      // The folder the player must mend is named, whatever the system's reason.
      throw EInOutError(WindowsCodeFromErrno(errno), ReasonLine(errno, path, true));
    }
  }
}

}  // namespace vornak::fs
