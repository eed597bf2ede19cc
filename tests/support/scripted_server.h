// A scripted HTTP server for tests: it listens on 127.0.0.1 on a port from the kernel, on a
// thread of its own, and answers each connection with a scripted action (bytes, bytes and close,
// silence, a slow dribble, a reset) so that a client's handling of well-formed and misbehaving
// peers can be checked without a real server. It records the raw request bytes it received; a
// connection closed before its first byte is no request (neither recorded nor answered).
// Not a general server: it reads one request head per connection and never parses more of it
// than the request line's path.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::test {

struct TServerAction {
  enum class EKind { kSend, kStall, kDribble, kReset, kEndless };
  EKind kind = EKind::kSend;
  std::string bytes;      // what is sent (kStall, kReset: before falling silent or resetting)
  bool close = true;      // kSend, kDribble: close after the last byte, else wait for the client
  std::size_t piece = 0;  // kDribble, kEndless: bytes per write
  // kDribble: wait before each write but the first; kReset: before the reset
  std::chrono::milliseconds pause{0};
  bool keep = false;  // kSend: then read the next request on the same connection and answer it
};

// Sends the bytes, then closes (the client sees the end of its body).
TServerAction SendAndClose(std::string bytes);
// Sends the bytes and keeps the connection open until the client closes it.
TServerAction SendAndHold(std::string bytes);
// Sends the bytes, then reads the next request on the same connection and answers it as any
// request is answered (a server keeping the connection open for another request).
TServerAction SendAndKeep(std::string bytes);
// Sends the prefix, then nothing until the client closes the connection.
TServerAction Stall(std::string prefix = {});
// Accepts and reads the request, never answers.
TServerAction NeverAnswer();
// Sends the bytes `piece` at a time with `pause` before each write after the first, then closes.
TServerAction Dribble(std::string bytes, std::size_t piece, std::chrono::milliseconds pause);
// Sends the prefix, then resets the connection (SO_LINGER 0) instead of closing it; after
// `pause` when one is given, so that the client has read the prefix (a reset may drop what the
// client has not read yet).
TServerAction ResetAfter(std::string prefix,
                         std::chrono::milliseconds pause = std::chrono::milliseconds(0));
// Sends the head, then bytes without end until the client closes the connection (a body that
// never ends when the head gives no length).
TServerAction Endless(std::string head);

// "HTTP/1.0 <status>" CRLF, Content-Length of the body, the extra header lines (each ending with
// CRLF), blank line, body.
std::string LengthResponse(std::string_view status, std::string_view body,
                           std::string_view extra_headers = {});
// The same without Content-Length: the body ends when the connection closes.
std::string CloseResponse(std::string_view status, std::string_view body,
                          std::string_view extra_headers = {});
// "HTTP/1.1 <status>" with Transfer-Encoding: chunked, the body in chunks of `piece` bytes
// (lower-case hex sizes), the last chunk, the trailer lines and the blank line.
std::string ChunkedResponse(std::string_view status, std::string_view body, std::size_t piece,
                            std::string_view extra_headers = {}, std::string_view trailer = {});
// A relocation: "HTTP/1.0 <status>", Location, Content-Length 0.
std::string RelocationResponse(std::string_view status, std::string_view location);

// A port on 127.0.0.1 that was free a moment ago and has no listener (bound, then closed).
std::uint16_t UnusedPort();

class TScriptedServer {
 public:
  TScriptedServer();
  ~TScriptedServer();  // ends every connection and the server thread
  TScriptedServer(const TScriptedServer&) = delete;
  TScriptedServer& operator=(const TScriptedServer&) = delete;

  std::uint16_t Port() const;
  // "http://127.0.0.1:<port>" + path.
  std::string Url(std::string_view path = "/") const;

  // How connections are answered: a request whose path (the request line's second word) has a
  // route gets the route's action, every time; any other connection gets the next scripted
  // action, in the order added; when the script is used up, the fallback (by default: close
  // at once without a byte).
  void Route(std::string path, TServerAction action);
  void Add(TServerAction action);
  void SetFallback(TServerAction action);
  // A server that takes this many connections at a time: one that comes while as many are open
  // is closed at once, before it is read (recorded neither as a connection nor a request).
  void SetMaxOpen(std::size_t count);
  // The most connections that were open at once.
  std::size_t PeakOpen() const;
  // The send buffer of each connection accepted from now on (SO_SNDBUF), so that what the
  // server has written is close to what the client has read; 0: the system's.
  void SetSendBuffer(std::size_t bytes);

  // What dribbled answers have written so far, over all connections: after each write, its
  // time and the bytes written until then.
  struct TSent {
    std::chrono::steady_clock::time_point at;
    std::uint64_t total = 0;
  };
  std::vector<TSent> SentLog() const;

  // The raw bytes of each request head received, in order of arrival.
  std::vector<std::string> Requests() const;
  // For each request received, in the same order: how many whole request heads had arrived
  // behind it on its connection when it was read (requests sent before their answers).
  std::vector<std::size_t> RequestsAhead() const;
  std::size_t Connections() const;
  // Waits until at least `count` requests have been received; false when the limit passed first.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const;
  // Waits until the server has closed its end (sent its FIN) of at least `count` connections
  // that an action closes; false when the limit passed first.
  bool WaitForCloses(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornak::test
