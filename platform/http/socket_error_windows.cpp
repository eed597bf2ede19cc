/*
 * Builds the log text for a Winsock error in two steps: a fixed table supplies short wording for
 * common codes, and the system's message stands in for the rest. The number is appended either
 * way, so 10061 becomes "Connection refused (Error #10061)".
 */
#include "platform/http/socket_error.h"

#include <system_error>

namespace vornak::http {
namespace {

// Winsock's own messages are long sentences; the log shows the short names the POSIX side uses.
const char* WinsockShortText(int number) {
  switch (number) {
    case 10004:
      return "Interrupted system call";
    case 10013:
      return "Permission denied";
    case 10024:
      return "Too many open files";
    case 10035:
      return "Resource temporarily unavailable";
    case 10048:
      return "Address already in use";
    case 10049:
      return "Cannot assign requested address";
    case 10050:
      return "Network is down";
    case 10051:
      return "Network is unreachable";
    case 10052:
      return "Network dropped connection on reset";
    case 10053:
      return "Software caused connection abort";
    case 10054:
      return "Connection reset by peer";
    case 10055:
      return "No buffer space available";
    case 10057:
      return "Transport endpoint is not connected";
    case 10058:
      return "Cannot send after transport endpoint shutdown";
    case 10060:
      return "Connection timed out";
    case 10061:
      return "Connection refused";
    case 10064:
      return "Host is down";
    case 10065:
      return "No route to host";
    default:
      // Null tells SocketErrorText that the table has no entry; it must be tested before a string
      // is made from it.
      return nullptr;
  }
}

}  // namespace

std::string SocketErrorText(int number) {
  const char* known = WinsockShortText(number);
  // The system is asked only when the table has no text, and its wording may then be longer.
  const std::string text = known != nullptr ? known : std::system_category().message(number);
  return text + " (Error #" + std::to_string(number) + ")";
}

}  // namespace vornak::http
