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
  // is skipped. OnDocBegin: once per response that has a body (a relocation's body included).
  // OnDocData: each received piece of the body after chunk decoding.
  std::function<void()> OnDocBegin;
  std::function<void(const char* data, std::size_t length)> OnDocData;

  // The stall limit: a transfer fails with "Timeout" when this long passes without another
  // 1,024 bytes arriving (lookup and connect included). Default 30 s.
  void SetStallLimit(std::chrono::milliseconds limit);

  // Fetches the address (an http URL) and returns the last response's body, or throws
  // EHttpError. Runs on the calling thread; one Get at a time per client.
  TBodyBuffer Get(const std::string& address);

  // Ends the transfer in progress at once; its Get then throws
  // EHttpError("Connection aborted on request"). Callable from any thread, never blocks; does
  // nothing while no transfer runs.
  void Abort();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornak::http
