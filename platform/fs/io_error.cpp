/*
 * Turns I/O error codes into message text and maps POSIX errno values into the Windows numbering.
 * An EInOutError carries the text for its code as what() and keeps the reason it was given beside
 * it.
 */
#include "platform/fs/io_error.h"

#include <cerrno>
#include <utility>

namespace vornak::fs {

EInOutError::EInOutError(int code, std::string reason)
    : std::runtime_error(InOutErrorText(code)), FErrorCode(code), FReason(std::move(reason)) {}

std::string InOutErrorText(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    default:
      return "I/O error " + std::to_string(code);
  }
}

int WindowsCodeFromErrno(int error) noexcept {
  switch (error) {
    // A missing file gives 3 rather than 2, which InOutErrorText words as "Invalid filename".
    case ENOENT:
    case ENOTDIR:
      return 3;  // ERROR_PATH_NOT_FOUND
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;  // ERROR_ACCESS_DENIED
    case EMFILE:
    case ENFILE:
      return 4;  // ERROR_TOO_MANY_OPEN_FILES
    case EEXIST:
      return 183;  // ERROR_ALREADY_EXISTS
    case ENOSPC:
      return 112;  // ERROR_DISK_FULL
    case ENAMETOOLONG:
      return 206;  // ERROR_FILENAME_EXCED_RANGE
    case EIO:
      return 1117;  // ERROR_IO_DEVICE
    case ELOOP:
      return 1921;  // ERROR_CANT_RESOLVE_FILENAME
    default:
      // An errno not listed above passes through unchanged, so the result is then not a Windows
      // code.
      return error;
  }
}

}  // namespace vornak::fs
