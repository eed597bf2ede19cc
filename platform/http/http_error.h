// The error a failed transfer throws, and the texts it carries that more than one file produces.
// what() is exactly what the log shows.
#pragma once

#include <stdexcept>

namespace vornak::http {

class EHttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A transfer that ended before any byte of a response arrived, after its tries: the connection
// refused, reset or closed before the head. what() is the system's text or the closed text.
class EHttpConnectionFault : public EHttpError {
 public:
  using EHttpError::EHttpError;
};

// A transfer that the server answered with a failing status (404, 503, ...): what() is the
// status line's reason phrase.
class EHttpStatusError : public EHttpError {
 public:
  using EHttpError::EHttpError;
};

inline constexpr const char* kAbortedText = "Connection aborted on request";
inline constexpr const char* kTimeoutText = "Timeout";
inline constexpr const char* kInvalidResponseText = "Invalid response";
inline constexpr const char* kTooLargeText = "Response too large";
inline constexpr const char* kCutShortText = "Connection closed before the whole body arrived";
inline constexpr const char* kHeadCutShortText =
    "Connection closed before the whole response head arrived";
inline constexpr const char* kTooManyRelocationsText = "Too many relocations";
inline constexpr const char* kUnresolvedText = "can't resolve hostname to IP address";
inline constexpr const char* kInvalidAddressText = "Invalid URL";

}  // namespace vornak::http
