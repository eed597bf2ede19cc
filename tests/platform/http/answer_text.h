// What the HTTP client's tests compare and script: a body as one string, and an HTTP/1.1 answer
// that keeps its connection (its body's length, the extra header lines, nothing else).
#pragma once

#include <string>
#include <string_view>

#include "platform/http/body_buffer.h"

namespace vornak::test {

inline std::string Text(const http::TBodyBuffer& body) {
  std::string out;
  for (auto piece : body.RemainingPieces()) out.append(piece.data(), piece.size());
  return out;
}

// `extraHeaders`: header lines, each ending with CRLF.
inline std::string Kept(std::string_view body, std::string_view extraHeaders = {}) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         std::string(extraHeaders) + "\r\n" + std::string(body);
}

}  // namespace vornak::test
