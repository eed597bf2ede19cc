// The HTTP/1.0 client that fetches the list file and the add-on's files: one GET at a time into
// a memory buffer, following relocations, abortable from another thread, with every failure
// reported as the text the user will see in the log. A pass that fetches several files at once
// uses one client per connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/body_buffer.h"
#include "platform/http/http_error.h"
#include "platform/http/proxy.h"
#include "platform/http/response_parser.h"

namespace vornak::http {

class THttpCli {
 public:
  THttpCli();
  ~THttpCli();
  THttpCli(const THttpCli&) = delete;
  THttpCli& operator=(const THttpCli&) = delete;

  // Body events. They are called on the thread that runs Get, in the order the bytes arrive;
  // whoever binds them hands them on to the UI thread if they touch the window. An empty slot
  // is skipped. OnDocBegin: once per response that has a body (a relocation's body included;
  // an empty body counts, a 204 or 304 has none). OnDocData: each received piece of the body
  // after chunk decoding; the bytes are valid only during the call. An exception thrown by an
  // event ends the transfer and leaves Get as it is. A pass replays the events of a transfer made
  // ahead with a null data pointer (AUpdateHost::ReplayBodyEvents): a binding uses the length.
  std::function<void()> OnDocBegin;
  std::function<void(const char* data, std::size_t length)> OnDocData;

  // The stall limit: a transfer fails with "Timeout" when this long passes without another
  // 1,024 bytes arriving (lookup and connect included). Default 30 s. Any thread; it applies
  // from the next Get on.
  void SetStallLimit(std::chrono::milliseconds limit);

  // Keeping connections open (off by default). Off: each request has a connection of its own,
  // closed after the response, and the request is the four lines and nothing else. On: requests
  // also ask "Connection: keep-alive", and a connection the server keeps open (an HTTP/1.1
  // response without "Connection: close", an HTTP/1.0 one with "Connection: keep-alive", its body
  // framed by length or chunks and read to its end) serves the next request to the same host and
  // port, a relocation's included. A kept connection that the server has closed meanwhile is
  // replaced by a new one without a pause. Any thread; applies from the next Get on.
  void SetKeepAlive(bool on);

  // The pauses before each new try of a transfer that failed before any byte of its response
  // arrived (the connection refused, reset or closed before the head; a name that cannot be
  // looked up is not tried again). Default 250, 500 and 1,000 ms: a busy server's moment of
  // refusal is ridden out, a server that is down is reported within two seconds. A pause that
  // would end past the stall limit is not made: the fault is reported instead. Empty: no
  // second try. Any thread; applies from the next Get on.
  void SetRetryPauses(std::vector<std::chrono::milliseconds> pauses);

  // The proxies transfers go through (none by default). Any thread; from the next Get on.
  void SetProxies(TProxies proxies);

  struct TGetOptions {
    // Asked once the transfer can be aborted, before its first byte is sent: true ends it at
    // once as Abort does. Whoever sets a flag that this reads and then calls Abort can be sure
    // the transfer ends, whichever of the two it meets.
    std::function<bool()> cancelled;
    // A body (or a declared Content-Length) larger than this fails with "Response too large".
    std::uint64_t bodyLimit = std::uint64_t{2} << 30;
    // Header lines added to every request of the Get, each ending with CR LF (a conditional
    // request's If-None-Match, say). The caller vouches that they are well formed.
    std::string extraFields;
    // A final "304 Not Modified" is a success with an empty body instead of a failure (for a
    // conditional request).
    bool acceptNotModified = false;
    // Receives the final response's head when the Get succeeds.
    TResponseHead* finalHead = nullptr;
  };

  // Fetches the address (an http URL) and returns the last response's body, or throws
  // EHttpError with the text the log shows. Runs the client's network work on the calling
  // thread and returns when the transfer has ended; one Get at a time per client. Relocations
  // are followed (at most 10).
  TBodyBuffer Get(const std::string& address);
  TBodyBuffer Get(const std::string& address, const TGetOptions& options);

  // Ends the transfer in progress at once; its Get then throws
  // EHttpError("Connection aborted on request"). Callable from any thread, never blocks; does
  // nothing while no transfer runs, so a later Get is unaffected. A name lookup that the system
  // is still working on is abandoned, not interrupted: destroying the client waits for it.
  void Abort();

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace vornak::http
