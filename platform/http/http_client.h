// The HTTP client that fetches the list file and the add-on's files: one GET at a time into a
// memory buffer, or a run of GETs on a kept connection with several requests in flight, each
// answer into its own sink; following relocations, abortable from another thread, with every
// failure reported as the text the user will see in the log. A pass that fetches several files
// at once uses one client per connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/body_buffer.h"
#include "platform/http/body_sink.h"
#include "platform/http/http_error.h"
#include "platform/http/proxy.h"
#include "platform/http/response_parser.h"

namespace vornak::http {

class TRateLimiter;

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
  // Called on the thread that runs Get each time a request of it has gone out on its connection
  // (before its answer is read). Set it while no transfer runs.
  std::function<void()> OnRequestSent;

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

  // The cap shared with other clients (none by default): each read of a transfer first takes
  // its bytes from the limiter, waiting when it has none. That wait is the client's own pacing:
  // the stall limit is moved on by it, so that "Timeout" still measures only the server. Any
  // thread; from the next Get on.
  void SetRateLimiter(std::shared_ptr<TRateLimiter> limiter);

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
    // Under a rate limiter: this transfer's reads are served ahead of those of transfers without
    // it (the one a caller waits for).
    bool firstInLine = false;
    // Where the final response's body goes; Get then returns an empty buffer. None: the body is
    // returned in memory. Relocations' bodies and error pages are read and dropped either way.
    ABodySink* sink = nullptr;
    // Called on the calling thread as each pause between tries (SetRetryPauses) begins, once an
    // Abort would end it: what a test waits for to stop a transfer in its pause.
    std::function<void()> pausing;
  };

  // Fetches the address (an http URL) and returns the last response's body, or throws
  // EHttpError with the text the log shows. Runs the client's network work on the calling
  // thread and returns when the transfer has ended; one Get at a time per client. Relocations
  // are followed (at most 10).
  TBodyBuffer Get(const std::string& address);
  TBodyBuffer Get(const std::string& address, const TGetOptions& options);

  // What clients learn of the servers they reach: which keep a connection after an HTTP/1.1
  // answer, so that a new connection to one takes requests in flight from its first request
  // instead of waiting a round trip for its first answer. Each client has its own; clients
  // given one to share (the connections of one pool) learn together. Any thread; from the next
  // Get or Run on.
  class TServerKnowledge;
  static std::shared_ptr<TServerKnowledge> MakeServerKnowledge();
  void ShareServerKnowledge(std::shared_ptr<TServerKnowledge> knowledge);

  // Requests in flight: how many requests a connection sends before their answers arrive. Over
  // a link of latency alone every step deeper pays (200 files of 0.5-48 KiB, 6 connections, from
  // nginx through a 100 ms round trip: 2.6 s one at a time, 0.86 s at 6, 0.62 s at 10, 0.51 s at
  // 16); 10, as apt sends, keeps what a broken connection leaves to ask again small.
  static constexpr std::size_t kPipelineDepth = 10;

  // One request of a run (Run), owned by whoever hands it out; it lives until its completion.
  struct TRequest {
    std::string address;
    // The Get options of this request; `cancelled` is not asked (the run's own is), `sink` is
    // required: the final response's body goes there.
    TGetOptions options;
    // This request's body events, as OnDocBegin and OnDocData are for Get (an empty slot is
    // skipped).
    std::function<void()> onDocBegin;
    std::function<void(const char* data, std::size_t length)> onDocData;
  };

  // The requests of a run and their outcomes; one consumer (a connection of a pool) implements
  // it. Every call comes on the thread that runs Run, never with a lock of the client's held,
  // and none may throw.
  class ARequestQueue {
   public:
    virtual ~ARequestQueue() = default;
    // The next request to send, or null when there is none now (a run whose requests have all
    // completed then ends). Asked whenever the connection has room for another request.
    virtual TRequest* Next() = 0;
    // A request's outcome, once for every request Next gave: a null error for success, else the
    // EHttpError the transfer ended with (EHttpStatusError for a failing status). Requests
    // complete in the order their answers end, which is not always the order Next gave them
    // (a relocation's next request goes behind those already in flight).
    virtual void Completed(TRequest& request, std::exception_ptr error) = 0;
    // Part of a request's answer reached its sink or its events before the connection failed:
    // true when the caller has dropped what came (its events, and the sink is begun again), so
    // that the request can be asked again from its start; false (the default) lets it fail with
    // the fault it met.
    virtual bool Restart(TRequest& request);
  };

  struct TRunOptions {
    // Requests in flight on one connection at most; 1 sends each request after the answer to
    // the one before.
    std::size_t depth = kPipelineDepth;
    // As TGetOptions::cancelled, asked once before the first request.
    std::function<bool()> cancelled;
  };

  // Fetches the queue's requests and returns once none is left and every one has completed.
  // With keep-alive on and depth above 1, a connection whose server has kept it open after an
  // HTTP/1.1 answer, or a new one to a server known to do so (TServerKnowledge), takes several
  // requests to that host before their answers arrive (HTTP/1.1 pipelining), the answers taken in
  // order, each with its own outcome, relocations followed, the stall limit counted for each
  // answer. Only to the server itself or through an https tunnel: through a plain-http proxy each
  // request waits for the answer before it, since the answers' order and framing there are the
  // proxy's, not the server's. A server that closes after some answers while saying so gets the
  // rest on a new connection; one that closes without saying so, resets, answers out of shape or
  // falls silent gets the requests still unanswered again one at a time on a new connection, and
  // the client sends one request at a time for the rest of its life. Only a request that fails
  // alone fails. A request is never asked again once any of its answer reached its sink or events
  // unless Restart agreed. Abort ends the whole run at once: every request given and not completed
  // completes with "Connection aborted on request". Without keep-alive each request has a
  // connection of its own, exactly as Get.
  void Run(ARequestQueue& queue, const TRunOptions& options);

  // How long the last Get that had an answer waited from its request to the answer's head: the
  // round trip to the server and the server's own time. None before one. On the thread that runs
  // the client's Gets, never during one.
  std::optional<std::chrono::microseconds> LastAnswerWait() const;

  // Closes the connection the server kept open after the last Get or run, if any: one this
  // client will not use again holds none of the server's connections. On the thread that runs
  // the client's Gets, never during one.
  void CloseKeptConnection();

  // With keep-alive on: a connection to the address's server (and its TLS handshake) made now
  // and kept for the next Get or Run to that host and port, which then saves the connect; a kept
  // connection to it that is still clean is kept as it is. A server known to keep connections
  // (TServerKnowledge) by then takes requests in flight on it from the first. Best effort: a
  // fault, an Abort or `cancelled` (asked as TGetOptions::cancelled) leaves nothing kept and
  // throws nothing. One call at a time, like Get.
  void Open(const std::string& address, const std::function<bool()>& cancelled = {});

  // Ends the transfer in progress at once; its Get then throws
  // EHttpError("Connection aborted on request"). Callable from any thread, never blocks; does
  // nothing while no transfer runs, so a later Get is unaffected. A name lookup that the system
  // is still working on is abandoned, not interrupted: destroying the client waits for it.
  void Abort();

  // The client's state, defined with its code.
  struct Impl;

 private:
  std::unique_ptr<Impl> FImpl;
};

}  // namespace vornak::http
