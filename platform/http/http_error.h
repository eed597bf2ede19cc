// The error a failed transfer throws, and the texts it carries that more than one file produces.
// what() is exactly what the log shows.
#pragma once

#include <stdexcept>

namespace vornak::http {

class EHttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
