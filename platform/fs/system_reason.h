// Why the system refused a file operation, in its own words, for the line a player reads before
// an entry's "Fail" ("No space left on device"; "Permission denied: PATH", since a refused right
// is mended where it is). Codes are errno values here and Windows error codes on Windows.
#pragma once

#include <string>

namespace vornak::fs {

// The system's text for `code`, without a line end.
std::string SystemReason(int code);

// Whether `code` says that a right was refused (EACCES, EPERM, EROFS; ERROR_ACCESS_DENIED,
// ERROR_WRITE_PROTECT).
bool IsRefusedRight(int code);

// The reason line for an operation on `path` that failed with `code`: SystemReason, with
// ": " + `path` when a right was refused (or `always` names the path). Empty when `code` is 0.
std::string ReasonLine(int code, const std::string& path, bool always = false);

// The code of the last failed system call on this thread (errno, GetLastError()).
int LastSystemError();

}  // namespace vornak::fs
