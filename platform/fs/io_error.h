// The input/output error the pass raises when the file system refuses something it must do
// (creating a standard folder). Its text is the one the user sees, built from a Windows error code;
// on POSIX systems errno is first mapped to the Windows code that means the same.
#pragma once

#include <stdexcept>
#include <string>

namespace vornak::fs {

class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int code, std::string reason = {});
  int ErrorCode() const noexcept { return FErrorCode; }
  // The system's reason as a line of its own (platform/fs/system_reason.h), or empty text.
  const std::string& Reason() const noexcept { return FReason; }

 private:
  int FErrorCode;
  std::string FReason;
};

// "File not found" (2), "Invalid filename" (3), "Too many open files" (4), "File access denied"
// (5), otherwise "I/O error " and the code in decimal.
std::string InOutErrorText(int code);

// The Windows error code for an errno value; an errno with no counterpart is returned as it is.
int WindowsCodeFromErrno(int error) noexcept;

}  // namespace vornak::fs
