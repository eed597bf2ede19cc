// The HTTP/1.0 client that fetches the list file and the add-on's files: one GET at a time into
// a memory buffer, following relocations, abortable from another thread, with every failure
// reported as the text the user will see in the log.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/http/body_buffer.h"
#include "platform/http/http_error.h"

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
  // event ends the transfer and leaves Get as it is.
  std::function<void()> OnDocBegin;
  std::function<void(const char* data, std::size_t length)> OnDocData;

  // The stall limit: a transfer fails with "Timeout" when this long passes without another
  // 1,024 bytes arriving (lookup and connect included). Default 30 s. Any thread; it applies
  // from the next Get on.
  void SetStallLimit(std::chrono::milliseconds limit);

  // Fetches the address (an http URL) and returns the last response's body, or throws
  // EHttpError with the text the log shows. Runs the client's network work on the calling
  // thread and returns when the transfer has ended; one Get at a time per client. Relocations
  // are followed (at most 10); the connection is closed after each response.
  TBodyBuffer Get(const std::string& address);

  // Ends the transfer in progress at once; its Get then throws
  // EHttpError("Connection aborted on request"). Callable from any thread, never blocks; does
  // nothing while no transfer runs, so a later Get is unaffected. A name lookup that the system
  // is still working on is abandoned, not interrupted: destroying the client waits for it.
  void Abort();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornak::http
