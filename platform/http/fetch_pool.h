// The connections of one program: a fixed number of HTTP clients, each keeping its connection
// for the next request to the same host. One is the calling thread's own (Own), for transfers
// whose caller waits for them; each of the others is driven by a connection loop on a thread of
// its own, which takes job after job from a source until the source has none. A source hands
// out jobs in its own order; a loop takes the next one as soon as its client is free, and on a
// connection the server keeps open sends the jobs ready behind it before their answers arrive
// (up to `depth` in flight, HTTP/1.1 pipelining: THttpCli::Run), the answers taken in order.
//
// With one connection there are no loops, and the own client asks for no kept connection: each
// request has a connection of its own, the request is the plain one.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/http/proxy.h"
#include "platform/http/rate_limiter.h"

namespace vornak::http {

class TFetchPool {
 public:
  struct TSettings {
    unsigned connections = 1;  // 1 or more
    std::chrono::milliseconds stallLimit{30000};
    TProxies proxies;
    // The clients' pauses between tries (THttpCli::SetRetryPauses); empty: the client's default.
    std::vector<std::chrono::milliseconds> retryPauses;
    // Requests a loop's connection sends before their answers (THttpCli::Run); 1: each after
    // the answer to the one before.
    std::size_t depth = THttpCli::kPipelineDepth;
    // The bandwidth cap all the clients share (THttpCli::SetRateLimiter); none without one.
    std::shared_ptr<TRateLimiter> rateLimiter;
  };

  // One job of a connection loop: a Get and what to do with its outcome.
  struct TJob {
    std::string address;
    THttpCli::TGetOptions options;
    // The body events of this Get (THttpCli::OnDocBegin, OnDocData), on the loop's thread.
    std::function<void()> onBegin;
    std::function<void(const char*, std::size_t)> onData;
    // On the loop's thread once the Get has ended: null when it succeeded, else what it threw.
    std::function<void(std::exception_ptr failure)> done;
    // Part of the answer reached the sink or the events before the connection failed: true when
    // what came has been dropped (the sink is begun again), so that the job is asked again from
    // its start (THttpCli::ARequestQueue::Restart). Empty: the job fails with the fault.
    std::function<bool()> restart;
  };

  class ASource {
   public:
    virtual ~ASource() = default;
    // A loop's next job; false ends the loop. Called on the loops' threads, any number at once;
    // it may wait.
    virtual bool NextJob(TJob& job) = 0;
    // A job to send behind those a connection has in flight, only if one is ready now: never
    // waits (what it would wait for may be the answers in flight). False: none now.
    virtual bool ReadyJob(TJob& job) {
      static_cast<void>(job);
      return false;
    }
  };

  explicit TFetchPool(TSettings settings);
  ~TFetchPool();  // ends the loops (StopLoops)
  TFetchPool(const TFetchPool&) = delete;
  TFetchPool& operator=(const TFetchPool&) = delete;

  unsigned Connections() const { return static_cast<unsigned>(FClients.size()); }

  // The client of the calling thread's own transfers. One thread at a time.
  THttpCli& Own() { return *FClients.front(); }

  // Starts the loops (Connections() - 1 of them), which take their jobs from `source` until it
  // gives none. `source` must outlive StopLoops. One set of loops at a time.
  void RunLoops(ASource& source);
  // Waits for the loops to end; their source must answer false by then (a stop, the end of its
  // jobs). Transfers in progress are not aborted: see AbortLoops. A loop closes its connection
  // as it ends, so that afterwards the own client is the only one that may hold one.
  void StopLoops();

  // Any thread, never blocks: aborts the loops' transfers in progress (each fails with
  // "Connection aborted on request"; the loops then go on asking their source).
  void AbortLoops();
  // Any thread, never blocks: aborts every transfer in progress, the own client's included.
  void AbortAll();

 private:
  void Loop(THttpCli& client, ASource& source);

  std::size_t FDepth;
  std::vector<std::unique_ptr<THttpCli>> FClients;
  std::vector<std::thread> FLoops;
};

}  // namespace vornak::http
