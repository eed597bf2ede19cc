// The text a socket error shows in the log: the system's short description and the error
// number, "Connection refused (Error #111)". Errors from connecting and from receiving both use
// it; the number is errno here and the Winsock code on Windows.
#pragma once

#include <string>

namespace vornak::http {

std::string SocketErrorText(int number);

}  // namespace vornak::http
