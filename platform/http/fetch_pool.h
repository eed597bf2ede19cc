// The connections of one program: a fixed number of HTTP clients, each keeping its connection
// for the next request to the same host. One is the calling thread's own (Own), for transfers
// whose caller waits for them; each of the others is driven by a connection loop on a thread of
// its own, which takes job after job from a source until the source has none. A source hands
// out jobs in its own order; a loop takes the next one as soon as its client is free, and on a
// connection the server keeps open sends the jobs ready behind it before their answers arrive
// (up to `depth` in flight, HTTP/1.1 pipelining: THttpCli::Run), the answers taken in order.
//
// Over a long round trip two waits are saved. The loops' connections can be opened while the
// own client fetches the list of what to fetch (OpenAhead), so that their first jobs do not pay
// the connect. And while the calling thread waits for a job a loop is doing, its own client takes
// ready jobs too (Lend), so that every connection works; the calling thread takes it back
// (Reclaim) before a transfer of its own, which never waits behind the jobs it was lent for.
//
// With one connection there are no loops, and the own client asks for no kept connection: each
// request has a connection of its own, the request is the plain one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/http/proxy.h"
#include "platform/http/rate_limiter.h"

namespace vornak::http {

// How many of `loops` connection loops a pass runs: every one, unless the server is near (its
// last answer, `answerWait`, came within `nearServer`, a nonzero bound), where one loop beside the
// own client is enough: with requests in flight two connections keep a near server busy, and
// each further loop is one more thread waking for every answer, which on a machine whose
// processors are all taken makes the pass slower, not faster (docs/performance.md).
unsigned LoopsToRun(unsigned loops, std::optional<std::chrono::microseconds> answerWait,
                    std::chrono::microseconds nearServer);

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
    // A near server: when the own client's last answer came within this, RunLoops runs only
    // LoopsToRun's loops (zero: every loop, whatever the wait).
    std::chrono::microseconds nearServer{0};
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
    // waits for what may need the answers in flight (a short wait for work of its own is
    // allowed). False: none now.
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

  // Before RunLoops, on the thread that owns Own(), never blocks: each loop's client opens a
  // connection to `address`'s server (THttpCli::Open) once the own client's next request has gone
  // out, so that the own client's connection is the server's first (a server that serves one
  // connection at a time serves it). The loops then wait for RunLoops or StopLoops.
  void OpenAhead(const std::string& address);
  // Starts the loops (Connections() - 1 of them, those OpenAhead started included; for a near
  // server only LoopsToRun's, the others closing what they opened), which take their jobs from
  // `source` until it gives none. `source` must outlive StopLoops. One set of
  // loops at a time.
  void RunLoops(ASource& source);
  // Waits for the loops to end; their source must answer false by then (a stop, the end of its
  // jobs). Transfers in progress are not aborted (see AbortLoops); connections still being opened
  // ahead without RunLoops are. A loop closes its connection as it ends, so that afterwards the
  // own client is the only one that may hold one. Then OpenAhead and RunLoops may start again.
  void StopLoops();

  // Between RunLoops and StopLoops, on the thread that owns Own(), never blocks: the own client
  // takes the jobs the source has ready now (ASource::ReadyJob), one run after another, on a
  // thread of the pool's, until Reclaim. For a caller about to wait for a job of a loop.
  void Lend();
  // On the thread that owns Own(): Own() is that thread's again. No more lent jobs start; a lent
  // run in progress is aborted (its jobs fail with "Connection aborted on request") and waited
  // for, which takes no longer than the abort. Nothing when nothing was lent.
  void Reclaim();

  // Any thread, never blocks: aborts the loops' transfers in progress (each fails with
  // "Connection aborted on request"; the loops then go on asking their source), the own
  // client's lent run included, and lends it no more.
  void AbortLoops();
  // Any thread, never blocks: aborts every transfer in progress, the own client's included.
  void AbortAll();

 private:
  // Starts the loops' threads unless they run.
  void StartLoops();
  // A loop's thread: the connection opened ahead when asked, then the source's jobs.
  // `number`: the loop's, from 1.
  void LoopThread(THttpCli& client, std::size_t number);
  void Loop(THttpCli& client, ASource& source);
  // The lending thread: runs of ready jobs on the own client while it is lent.
  void LendLoop(ASource& source);

  std::size_t FDepth;
  std::chrono::microseconds FNearServer;
  std::vector<std::unique_ptr<THttpCli>> FClients;
  std::vector<std::thread> FLoops;
  std::thread FLender;

  // What the threads wait for, guarded by FLock and waited for on FChanged; held only to read,
  // set and wait.
  std::mutex FLock;
  std::condition_variable FChanged;
  ASource* FSource = nullptr;        // RunLoops's
  std::size_t FRunning = 0;          // RunLoops's: the loops that take jobs
  std::string FOpenAddress;          // OpenAhead's
  bool FOpenNow = false;             // the own client's request went out: the loops open theirs
  std::atomic<bool> FEnding{false};  // StopLoops: the threads end
  std::atomic<bool> FLent{false};    // the own client takes ready jobs (Lend)
  bool FLendAsked = false;           // a lent run is to be tried
  bool FLendBusy = false;            // the lending thread holds the own client
};

}  // namespace vornak::http
