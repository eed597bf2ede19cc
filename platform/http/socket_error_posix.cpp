/*
 * Joins the system's message for an errno value with the number itself.
 */
#include "platform/http/socket_error.h"

#include <system_error>

namespace vornak::http {

std::string SocketErrorText(int number) {
  return std::system_category().message(number) + " (Error #" + std::to_string(number) + ")";
}

}  // namespace vornak::http
