#include "platform/http/http_client.h"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/address.h"
#include "platform/http/rate_limiter.h"
#include "platform/http/response_parser.h"
#include "platform/http/socket_error.h"
#include "platform/http/tls_layer.h"
#include "platform/text/ascii.h"

namespace vornak::http {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kMaxRelocations = 10;
// The stall clock restarts each time this many more bytes have arrived.
constexpr std::size_t kStallBytes = 1024;
// Reads for chunked bodies go through a scratch buffer of this size; the head is read into a
// buffer of its own and other bodies straight into the body buffer's free space.
constexpr std::size_t kScratchSize = std::size_t{256} << 10;
constexpr std::size_t kHeadReadSize = std::size_t{16} << 10;

enum class EStop { kRunning, kAborted, kTimedOut };

// One connection: the socket, and over it the TLS layer of an https address. Held by pointer so
// that the TLS layer's hold on the socket survives the connection's move from one Get to the
// next.
struct TConnection {
  explicit TConnection(asio::io_context& io) : socket(io) {}
  tcp::socket socket;
  std::unique_ptr<TTlsLayer> tls;  // declared after the socket, so ended before it
};

// The sockets and state of one Get. Asio handlers hold it weakly, so a completion that arrives
// after the Get has ended (a cancelled lookup finishing late, a posted abort) finds nothing to do.
struct TTransfer {
  explicit TTransfer(asio::io_context& io)
      : resolver(io), conn(std::make_unique<TConnection>(io)), timer(io), pause(io) {}

  // Ends every operation in flight; they complete with operation_aborted. Get thread only.
  void Halt() {
    asio::error_code ignored;
    resolver.cancel();
    if (conn) conn->socket.close(ignored);
    pause.cancel();
  }

  tcp::resolver resolver;
  std::unique_ptr<TConnection> conn;  // none once handed back to the client to be kept
  asio::steady_timer timer;
  asio::steady_timer pause;  // between tries of a transfer that failed before its response
  // The host and port the open socket is connected to, while the server keeps it open for
  // another request; empty otherwise.
  std::string keptFor;
  // The kept connection may take requests before the answers to those ahead of them: its last
  // answer was HTTP/1.1 and came from the server itself (or through an https tunnel).
  bool keptPipelines = false;
  // The kept connection was opened ahead (THttpCli::Open) and has carried no request yet: it
  // takes requests in flight once its server is known to keep connections.
  bool keptUnused = false;
  // Why the transfer was ended early. Set by Abort (any thread) or the stall timer.
  std::atomic<EStop> stop{EStop::kRunning};
  // Set by Abort before `stop`, so that a run that goes on after a timeout cannot lose it.
  std::atomic<bool> aborted{false};

  // The result of the operation in flight (Get thread only). Each operation has a number, so
  // that the late completion of one a stop left behind is not taken for the next one's.
  std::uint64_t operation = 0;
  bool done = false;
  asio::error_code error;
  std::size_t bytes = 0;
  tcp::resolver::results_type endpoints;

  // The stall clock (Get thread only).
  std::chrono::milliseconds stallLimit{0};
  Clock::time_point deadline;
  std::size_t towardRestart = 0;
};

// Waits for the stall deadline; a deadline moved on by arriving bytes re-arms the timer instead
// of every read doing so.
void ArmStallTimer(const std::shared_ptr<TTransfer>& transfer) {
  transfer->timer.expires_at(transfer->deadline);
  transfer->timer.async_wait([weak = std::weak_ptr<TTransfer>(transfer)](asio::error_code ec) {
    const std::shared_ptr<TTransfer> t = weak.lock();
    if (!t || ec) return;
    if (Clock::now() < t->deadline) {
      ArmStallTimer(t);
      return;
    }
    EStop running = EStop::kRunning;
    t->stop.compare_exchange_strong(running, EStop::kTimedOut);
    t->Halt();
  });
}

std::string FailureText(const TResponseHead& head) {
  if (!head.reason.empty()) return head.reason;
  return "HTTP status " + std::to_string(head.status);
}

// Whether the server keeps the connection open after this response: HTTP/1.1 unless it says
// "close", HTTP/1.0 only when it says "keep-alive"; and only for a body whose end the framing
// shows (a body that ends with the connection cannot).
bool ServerKeepsConnection(const TResponseHead& head) {
  if (head.hasBody && !head.chunked && !head.contentLength) return false;
  const std::string* field = head.Field("Connection");
  bool close = false;
  bool keep = false;
  if (field != nullptr) {
    std::string_view rest = *field;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      std::string_view token = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) {
        token.remove_prefix(1);
      }
      while (!token.empty() && (token.back() == ' ' || token.back() == '\t'))
        token.remove_suffix(1);
      if (AsciiIEquals(token, "close")) close = true;
      if (AsciiIEquals(token, "keep-alive")) keep = true;
    }
  }
  if (close) return false;
  return head.minorVersion >= 1 || keep;
}

std::string ConnectionKey(const TAddress& address, const TProxy* proxy) {
  std::string key = (address.secure ? "https " : "http ") + address.LookupName() + " " +
                    std::to_string(address.port);
  if (proxy != nullptr) {
    key += " via " + proxy->address.LookupName() + " " + std::to_string(proxy->address.port);
  }
  return key;
}

}  // namespace

// The servers (by connection key) that kept a connection after an HTTP/1.1 answer, as the clients
// sharing this have seen them. One that failed requests in flight, or stopped keeping
// connections, is taken out.
class THttpCli::TServerKnowledge {
 public:
  void Keep(const std::string& key) {
    std::lock_guard lock(FMutex);
    FKeys.insert(key);
  }
  void Drop(const std::string& key) {
    std::lock_guard lock(FMutex);
    FKeys.erase(key);
  }
  bool Known(const std::string& key) {
    std::lock_guard lock(FMutex);
    return FKeys.count(key) != 0;
  }

 private:
  std::mutex FMutex;
  std::set<std::string> FKeys;
};

struct THttpCli::Impl {
  asio::io_context io{1};
  std::atomic<std::int64_t> stallLimitMs{30000};
  std::atomic<bool> keepAlive{false};
  // SetRetryPauses's, SetProxies's and SetRateLimiter's, guarded by settingsMutex (taken only
  // to copy them).
  std::mutex settingsMutex;
  TProxies proxies;
  std::shared_ptr<TRateLimiter> rateLimiter;
  std::shared_ptr<TServerKnowledge> servers = std::make_shared<TServerKnowledge>();
  std::vector<std::chrono::milliseconds> retryPauses{std::chrono::milliseconds(250),
                                                     std::chrono::milliseconds(500),
                                                     std::chrono::milliseconds(1000)};
  // A connection the server kept open after the last Get, and the host and port it is for.
  // Get thread only.
  std::unique_ptr<TConnection> kept;
  std::string keptFor;
  bool keptPipelines = false;
  bool keptUnused = false;
  // A run met a server that failed requests in flight: from then on each request waits for the
  // answer before it.
  bool pipelineOff = false;
  // The last Get's wait from its request to its answer's head (Get thread only).
  std::optional<std::chrono::microseconds> answerWait;
  // The TLS layer's shared part, made at the first https connection (Get thread only).
  std::shared_ptr<TTlsContext> tlsContext;
  // ReadChunked's, on the Get thread only; allocated by the first chunked body and kept for the
  // client's later ones.
  std::vector<char> scratch;

  // The transfer Abort ends. Guarded by currentMutex; held only to set, clear or post for it.
  std::mutex currentMutex;
  std::shared_ptr<TTransfer> current;
};

namespace {

using TOnBegin = std::function<void()>;
using TOnData = std::function<void(const char*, std::size_t)>;

// One request of a run, while the run holds it.
struct TItem {
  THttpCli::TRequest* request = nullptr;
  TAddress address;
  int relocations = 0;
  // Asked again after the connection it was in flight on failed: it waits for the answer
  // before it.
  bool alone = false;
  // Part of its answer reached its sink or its events.
  bool touched = false;
  // The bytes that had come on its connection when it was sent: its answer begins after them.
  std::uint64_t sentAt = 0;
};

std::exception_ptr AbortedError() {
  return std::make_exception_ptr(EHttpError(kAbortedText));
}

// One Get, or one run of requests, from its first lookup to its last byte, on the calling thread.
class TFetch {
 public:
  struct TSettings {
    bool keepAlive = false;
    std::vector<std::chrono::milliseconds> retryPauses;
    std::uint64_t bodyLimit = kMaxBodySize;
    std::string extraFields;
    bool acceptNotModified = false;
    TProxies proxies;
    std::shared_ptr<THttpCli::TServerKnowledge> servers;
    std::function<void()> pausing;
    std::shared_ptr<TRateLimiter> rateLimiter;
    bool firstInLine = false;
  };

  TFetch(asio::io_context& io, std::shared_ptr<TTransfer> transfer, std::vector<char>& scratch,
         std::shared_ptr<TTlsContext>& tlsContext, TSettings settings)
      : FIo(io),
        FT(std::move(transfer)),
        FScratch(scratch),
        FTlsContext(tlsContext),
        FSettings(std::move(settings)) {
    if (FSettings.rateLimiter) FShare.emplace(*FSettings.rateLimiter);
  }

  const TResponseHead& FinalHead() const { return FHead; }

  void SetEvents(const TOnBegin* onBegin, const TOnData* onData) {
    FOnBegin = onBegin;
    FOnData = onData;
  }

  // The request event of the client (THttpCli::OnRequestSent).
  void SetSentEvent(const std::function<void()>* onSent) { FOnSent = onSent; }
  std::optional<Clock::duration> AnswerWait() const { return FAnswerWait; }

  // A connection to the address's server opened ahead and kept for the next request; a fault
  // leaves none kept and is no one's failure: that request connects as it would have.
  void OpenAhead(const TAddress& address) {
    const TProxy* const proxy = FSettings.proxies.For(address);
    const std::string key = ConnectionKey(address, proxy);
    if (FT->keptFor == key && KeptConnectionClean()) return;
    RestartStallClock();
    try {
      Connect(address, proxy);
    } catch (const EHttpError&) {
      FT->keptFor.clear();
      return;
    }
    FT->keptFor = key;
    FT->keptPipelines = false;
    FT->keptUnused = true;
  }

  // The request's own options: the body limit, its header lines, a 304's meaning.
  void SetRequest(const THttpCli::TGetOptions& options) {
    FSettings.bodyLimit = std::min(options.bodyLimit, kMaxBodySize);
    FSettings.extraFields = options.extraFields;
    FSettings.acceptNotModified = options.acceptNotModified;
    FSettings.pausing = options.pausing;
    FSettings.firstInLine = options.firstInLine;
  }

  // The final response's body into the sink, relocations followed.
  void Run(TAddress address, ABodySink& sink) {
    RestartStallClock();
    for (int relocations = 0;; ++relocations) {
      Exchange(address);
      if (FHead.location) {
        if (relocations == kMaxRelocations) throw EHttpError(kTooManyRelocationsText);
        const TAddress next = Relocate(address, *FHead.location);
        TDiscardSink ignored;
        ReadBody(ignored, false);
        KeepOrClose(address);
        address = next;
        continue;
      }
      if (Failing()) {
        ReadErrorBody();
        throw EHttpStatusError(FailureText(FHead));
      }
      ReadBody(sink, true);
      KeepOrClose(address);
      return;
    }
  }

  // The queue's requests, until it has none and all have completed (THttpCli::Run).
  void RunQueue(THttpCli::ARequestQueue& queue, std::size_t depth, bool& pipelineOff) {
    std::deque<TItem> waiting;  // given by the queue or relocated, not yet sent, in order
    while (!Aborted()) {
      if (waiting.empty() && !Take(queue, waiting)) break;
      if (CanPipeline(waiting.front(), depth, pipelineOff) ||
          (CanOpenInFlight(waiting.front(), depth, pipelineOff) && OpenInFlight(waiting.front()))) {
        Burst(queue, waiting, depth, pipelineOff);
      } else if (!Aborted()) {
        TItem item = std::move(waiting.front());
        waiting.pop_front();
        RunOne(queue, item);
      }
    }
    // A stop: what the queue gave and is not answered ends with it.
    for (TItem& item : waiting) queue.Completed(*item.request, AbortedError());
  }

 private:
  bool Failing() const {
    return FHead.status / 100 != 2 && !(FHead.status == 304 && FSettings.acceptNotModified);
  }

  bool Aborted() const { return FT->stop.load() == EStop::kAborted; }

  void RestartStallClock() {
    FT->deadline = Clock::now() + FT->stallLimit;
    FT->towardRestart = 0;
    ArmStallTimer(FT);
  }

  // After a timeout, for the run's next request: the transfer runs again unless Abort came.
  void Revive() {
    EStop timedOut = EStop::kTimedOut;
    if (FT->stop.compare_exchange_strong(timedOut, EStop::kRunning) && FT->aborted.load()) {
      FT->stop.store(EStop::kAborted);
    }
  }

  // The next request from the queue, its address parsed; one whose address cannot be parsed
  // completes at once. False when the queue has none now.
  bool Take(THttpCli::ARequestQueue& queue, std::deque<TItem>& waiting) {
    while (THttpCli::TRequest* request = queue.Next()) {
      try {
        TItem item;
        item.address = ParseAddress(request->address);
        item.request = request;
        waiting.push_back(std::move(item));
        return true;
      } catch (const EHttpError&) {
        queue.Completed(*request, std::current_exception());
      }
    }
    return false;
  }

  void Apply(TItem& item) {
    SetRequest(item.request->options);
    SetEvents(&item.request->onDocBegin, &item.request->onDocData);
    FTouched = false;
  }

  // One request alone, on the kept connection or a new one, as Get makes it.
  void RunOne(THttpCli::ARequestQueue& queue, TItem& item) {
    Apply(item);
    std::exception_ptr error;
    try {
      Run(item.address, *item.request->options.sink);
      if (item.request->options.finalHead != nullptr) *item.request->options.finalHead = FHead;
    } catch (const EHttpError&) {
      error = std::current_exception();
      FT->keptFor.clear();
    }
    if (FT->stop.load() == EStop::kTimedOut) Revive();
    queue.Completed(*item.request, error);
  }

  // Whether the item may go out on the kept connection before the answers ahead of it.
  bool CanPipeline(const TItem& item, std::size_t depth, bool pipelineOff) {
    const bool pipelines =
        FT->keptPipelines || (FT->keptUnused && FSettings.servers->Known(FT->keptFor));
    return FSettings.keepAlive && depth > 1 && !pipelineOff && !item.alone && pipelines &&
           !FT->keptFor.empty() &&
           FT->keptFor == ConnectionKey(item.address, FSettings.proxies.For(item.address)) &&
           KeptConnectionClean();
  }

  // Whether the item may open a new connection with requests in flight: its server is known to
  // keep connections, none is kept for it now, and no new connection of this run has failed.
  bool CanOpenInFlight(const TItem& item, std::size_t depth, bool pipelineOff) {
    const TProxy* const proxy = FSettings.proxies.For(item.address);
    if (!FSettings.keepAlive || depth <= 1 || pipelineOff || item.alone || FOpenFailed) {
      return false;
    }
    if (proxy != nullptr && !item.address.secure) return false;
    const std::string key = ConnectionKey(item.address, proxy);
    return FT->keptFor != key && FSettings.servers->Known(key);
  }

  // A new connection for the item's requests in flight. A fault is not the item's: it goes out
  // alone instead, where the tries and their pauses apply.
  bool OpenInFlight(const TItem& item) {
    const TProxy* const proxy = FSettings.proxies.For(item.address);
    RestartStallClock();  // the stall limit bounds the connect as any other step
    try {
      Connect(item.address, proxy);
    } catch (const EHttpError&) {
      FOpenFailed = true;
      if (FT->stop.load() == EStop::kTimedOut) Revive();
      return false;
    }
    FT->keptFor = ConnectionKey(item.address, proxy);
    FT->keptPipelines = true;
    return true;
  }

  // Requests in flight on the kept connection: up to `depth` sent before their answers, one
  // more after each answer, for as long as the queue has requests for this connection.
  void Burst(THttpCli::ARequestQueue& queue, std::deque<TItem>& waiting, std::size_t depth,
             bool& pipelineOff) {
    const std::string key = FT->keptFor;
    FT->keptFor.clear();
    FT->keptUnused = false;
    std::deque<TItem> sent;  // in flight, in the order sent
    const std::uint64_t arrivedBefore = FArrived;
    std::string batch;
    for (;;) {
      batch.clear();
      while (sent.size() < depth) {
        if (waiting.empty() && !Take(queue, waiting)) break;
        TItem& next = waiting.front();
        if (next.alone || ConnectionKey(next.address, FSettings.proxies.For(next.address)) != key) {
          break;
        }
        SetRequest(next.request->options);
        batch += RequestFor(next.address);
        next.sentAt = FArrived;
        sent.push_back(std::move(next));
        waiting.pop_front();
      }
      if (sent.empty()) {
        FT->keptFor = key;  // nothing more for it now: kept for the next request
        return;
      }
      TItem& item = sent.front();
      Apply(item);
      RestartStallClock();
      // The item's own failure, decided by its answer: the connection may still be sound.
      std::exception_ptr own;
      // The connection cannot go on: what is in flight goes out again.
      bool ended = false;
      // A body larger than the request allows fails the request alone as well.
      auto readBody = [&](ABodySink& sink, bool final) {
        try {
          ReadBody(sink, final);
          return true;
        } catch (const EHttpError& error) {
          if (std::string_view(error.what()) != kTooLargeText || Aborted()) throw;
          own = std::current_exception();
          ended = true;
          return false;
        }
      };
      try {
        if (!batch.empty()) Send(batch);
        // An answer that began before its request went out is not its answer: the server is
        // out of step with the requests.
        if (FArrived - FCarry.size() < item.sentAt) throw EHttpError(kInvalidResponseText);
        ReadHead();
        if (FHead.location) {
          std::optional<TAddress> next;
          try {
            if (item.relocations == kMaxRelocations) throw EHttpError(kTooManyRelocationsText);
            next = Relocate(item.address, *FHead.location);
          } catch (const EHttpError&) {
            own = std::current_exception();  // decided by the head: its body is left unread
            ended = true;
          }
          TDiscardSink ignored;
          if (next && readBody(ignored, false)) {
            item.address = *next;
            ++item.relocations;
          }
        } else if (Failing()) {
          own = std::make_exception_ptr(EHttpStatusError(FailureText(FHead)));
          ended = !ReadErrorBodyWhole();
        } else if (readBody(*item.request->options.sink, true) &&
                   item.request->options.finalHead != nullptr) {
          *item.request->options.finalHead = FHead;
        }
      } catch (const EHttpError&) {
        item.touched = item.touched || FTouched;
        if (Aborted()) {
          for (TItem& each : sent) queue.Completed(*each.request, AbortedError());
          return;
        }
        Broken(queue, sent, waiting, std::current_exception(),
               FArrived == arrivedBefore && FT->stop.load() == EStop::kRunning, key, pipelineOff);
        return;
      }
      item.touched = item.touched || FTouched;
      const bool relocated = !own && FHead.location.has_value();
      TItem done = std::move(sent.front());
      sent.pop_front();
      if (relocated) {
        waiting.push_front(std::move(done));
      } else {
        queue.Completed(*done.request, own);
      }
      if (ended) {
        CloseAndRequeue(sent, waiting);
        if (FT->stop.load() == EStop::kTimedOut) {
          Revive();
          pipelineOff = true;
          FSettings.servers->Drop(key);
        }
        return;
      }
      if (!ServerKeepsConnection(FHead) || FHead.minorVersion < 1) {
        // The server said it closes (or its body ends with the connection): what is still in
        // flight goes out on a new connection, as requests in flight again once its first
        // answer shows it keeps that one.
        FSettings.servers->Drop(key);
        CloseAndRequeue(sent, waiting);
        return;
      }
      if (sent.empty() && !FCarry.empty()) {
        // Bytes beyond every answer asked for: the server is out of step with the requests.
        pipelineOff = true;
        FSettings.servers->Drop(key);
        CloseAndRequeue(sent, waiting);
        return;
      }
    }
  }

  void CloseAndRequeue(std::deque<TItem>& sent, std::deque<TItem>& waiting) {
    asio::error_code ignored;
    FT->conn->socket.close(ignored);
    FT->keptFor.clear();
    FCarry.clear();
    while (!sent.empty()) {
      waiting.push_front(std::move(sent.back()));
      sent.pop_back();
    }
  }

  // The connection failed with requests in flight. When nothing of any answer had come (a
  // kept connection the server had closed meanwhile), they go out again as they were, once per
  // run. Otherwise each is asked again alone on a new connection, unless part of its answer
  // reached its caller, who did not let it begin again; the client stops sending requests in
  // flight.
  void Broken(THttpCli::ARequestQueue& queue, std::deque<TItem>& sent, std::deque<TItem>& waiting,
              const std::exception_ptr& error, bool nothingCame, const std::string& key,
              bool& pipelineOff) {
    if (FT->stop.load() == EStop::kTimedOut) Revive();
    if (nothingCame && !FStaleSeen) {
      FStaleSeen = true;
      CloseAndRequeue(sent, waiting);
      return;
    }
    pipelineOff = true;
    FSettings.servers->Drop(key);
    std::deque<TItem> again;
    for (TItem& item : sent) {
      if (item.touched && !queue.Restart(*item.request)) {
        queue.Completed(*item.request, error);
        continue;
      }
      if (item.touched) {
        // From its start: its own address, the relocations it followed to be followed again.
        item.address = ParseAddress(item.request->address);
        item.relocations = 0;
      }
      item.touched = false;
      item.alone = true;
      again.push_back(std::move(item));
    }
    sent.clear();
    CloseAndRequeue(again, waiting);
  }

  // The body of an error answer in a run: false when it could not be read to its end.
  bool ReadErrorBodyWhole() {
    try {
      TDiscardSink ignored;
      ReadBody(ignored, false);
      return true;
    } catch (const EHttpError&) {
      if (Aborted()) throw;
      return false;
    }
  }

  void ThrowIfStopped() const {
    switch (FT->stop.load()) {
      case EStop::kRunning:
        return;
      case EStop::kAborted:
        throw EHttpError(kAbortedText);
      case EStop::kTimedOut:
        throw EHttpError(kTimeoutText);
    }
  }

  // Runs the client's context until the operation in flight has completed or the transfer was
  // stopped. A stopped transfer does not wait for its operation: a name lookup in progress
  // cannot be interrupted, and its late completion finds the transfer gone.
  void Wait() {
    while (!FT->done && FT->stop.load() == EStop::kRunning) {
      if (FIo.run_one() == 0) throw std::logic_error("HTTP client: no operation in flight");
    }
    FT->done = false;
    ThrowIfStopped();
  }

  auto Completion() {
    return [weak = std::weak_ptr<TTransfer>(FT), id = ++FT->operation](asio::error_code ec,
                                                                       std::size_t n = 0) {
      if (const std::shared_ptr<TTransfer> t = weak.lock(); t && t->operation == id) {
        t->error = ec;
        t->bytes = n;
        t->done = true;
      }
    };
  }

  // The addresses to try for the host, in order. A host written as an IP address is that address:
  // the system's lookup would give it back unchanged, and asking it costs a hand-over to the
  // resolver's thread and back for every transfer.
  std::vector<tcp::endpoint> Lookup(const TAddress& address) {
    asio::error_code notLiteral;
    const asio::ip::address literal = asio::ip::make_address(address.LookupName(), notLiteral);
    if (!notLiteral) return {tcp::endpoint(literal, address.port)};
    FT->resolver.async_resolve(
        address.LookupName(), std::to_string(address.port), tcp::resolver::numeric_service,
        [weak = std::weak_ptr<TTransfer>(FT), id = ++FT->operation](
            asio::error_code ec, tcp::resolver::results_type results) {
          if (const std::shared_ptr<TTransfer> t = weak.lock(); t && t->operation == id) {
            t->error = ec;
            t->endpoints = std::move(results);
            t->done = true;
          }
        });
    Wait();
    if (FT->error || FT->endpoints.empty()) throw EHttpError(kUnresolvedText);
    std::vector<tcp::endpoint> endpoints;
    for (const auto& entry : FT->endpoints) endpoints.push_back(entry.endpoint());
    return endpoints;
  }

  // The request bytes for the address with the request's own header lines. http through a
  // proxy names the whole address and carries the proxy's credential; https goes through a
  // tunnel (Tunnel), inside which the request is the plain one.
  std::string RequestFor(const TAddress& address) const {
    const TProxy* const proxy = FSettings.proxies.For(address);
    std::string fields = FSettings.extraFields;
    const bool byProxy = proxy != nullptr && !address.secure;
    if (byProxy && !proxy->authorization.empty()) {
      fields.append("Proxy-Authorization: ").append(proxy->authorization).append("\r\n");
    }
    return BuildRequest(address, FSettings.keepAlive, fields, byProxy);
  }

  // The request sent and the response's head read, on the connection kept open for this host
  // and port or a new one. A fault before the first byte of the response is tried again after
  // each of the retry pauses (a kept connection the server closed meanwhile at once, without
  // counting), unless the pause would outlast the stall limit.
  void Exchange(const TAddress& address) {
    const TProxy* const proxy = FSettings.proxies.For(address);
    const std::string request = RequestFor(address);
    std::size_t tries = 0;
    for (;;) {
      bool reused = false;
      try {
        reused = Connect(address, proxy);
        Send(request);
        if (FOnSent != nullptr && *FOnSent) (*FOnSent)();
        const Clock::time_point sent = Clock::now();
        ReadHead();
        if (!FAnswerWait) FAnswerWait = Clock::now() - sent;
        return;
      } catch (const EHttpConnectionFault&) {
        ThrowIfStopped();
        if (reused) continue;
        if (tries == FSettings.retryPauses.size()) throw;
        const std::chrono::milliseconds pause = FSettings.retryPauses[tries++];
        if (Clock::now() + pause >= FT->deadline) throw;
        Pause(pause);
      } catch (const EHttpError&) {
        FT->keptFor.clear();
        throw;
      }
    }
  }

  // Waits before the next try; throws the stop's text when the transfer is stopped meanwhile.
  void Pause(std::chrono::milliseconds pause) {
    FT->pause.expires_after(pause);
    FT->pause.async_wait(Completion());
    if (FSettings.pausing) FSettings.pausing();
    Wait();
  }

  // After a response whose body was read to its end: the connection stays for the next request
  // when the server keeps it and nothing beyond the body came; otherwise it is closed.
  void KeepOrClose(const TAddress& address) {
    const TProxy* const proxy = FSettings.proxies.For(address);
    if (FSettings.keepAlive && FCarry.empty() && ServerKeepsConnection(FHead)) {
      FT->keptFor = ConnectionKey(address, proxy);
      FT->keptUnused = false;
      FT->keptPipelines = FHead.minorVersion >= 1 && (proxy == nullptr || address.secure);
      if (FT->keptPipelines) FSettings.servers->Keep(FT->keptFor);
    } else {
      FT->keptFor.clear();
      FCarry.clear();
      asio::error_code ignored;
      FT->conn->socket.close(ignored);
    }
  }

  // The kept connection is open and holds no byte that nobody asked for (a server that sent
  // more than its answer, or closed meanwhile and left its end to be read, is not asked again).
  bool KeptConnectionClean() {
    if (!FT->conn->socket.is_open()) return false;
    asio::error_code error;
    const std::size_t waiting = FT->conn->socket.available(error);
    return !error && waiting == 0;
  }

  // True when the connection kept open for this host and port is used; false after a new one
  // was made.
  bool Connect(const TAddress& address, const TProxy* proxy) {
    ThrowIfStopped();
    if (!FT->keptFor.empty() && FT->keptFor == ConnectionKey(address, proxy) &&
        KeptConnectionClean()) {
      FT->keptFor.clear();
      FT->keptUnused = false;
      return true;
    }
    if (address.secure && !TlsAvailable()) throw EHttpError(ProtocolNotImplementedText("https"));
    FT->keptFor.clear();
    FCarry.clear();
    FT->Halt();  // the previous response's connection, if any
    FT->conn->tls.reset();
    // A fault of the proxy's says so.
    const std::string whose = proxy != nullptr ? "Proxy: " : "";
    std::vector<tcp::endpoint> endpoints;
    try {
      endpoints = Lookup(proxy != nullptr ? proxy->address : address);
    } catch (const EHttpError& error) {
      if (FT->stop.load() != EStop::kRunning) throw;
      throw EHttpError(whose + error.what());
    }
    tcp::socket& socket = FT->conn->socket;

    // Each address the name has, in the order given, until one accepts.
    asio::error_code last;
    for (const tcp::endpoint& endpoint : endpoints) {
      ThrowIfStopped();
      asio::error_code ec;
      socket.close(ec);
      socket.open(endpoint.protocol(), ec);
      if (ec) {
        last = ec;
        continue;
      }
      socket.async_connect(endpoint, Completion());
      Wait();
      if (!FT->error) {
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (proxy != nullptr && address.secure) Tunnel(address, *proxy);
        if (address.secure) Handshake(address);
        return false;
      }
      last = FT->error;
    }
    throw EHttpConnectionFault(whose + SocketErrorText(last.value()));
  }

  // Asks the proxy for a tunnel to the address's host and port; TLS then runs through it. A
  // refusal is the proxy's answer's reason ("Proxy: Proxy Authentication Required").
  void Tunnel(const TAddress& address, const TProxy& proxy) {
    const std::string authority = address.host + ":" + std::to_string(address.port);
    std::string request = "CONNECT " + authority + " HTTP/1.0\r\nHost: " + authority + "\r\n";
    if (!proxy.authorization.empty()) {
      request.append("Proxy-Authorization: ").append(proxy.authorization).append("\r\n");
    }
    request.append("\r\n");
    Send(request);
    ReadHead();
    if (FHead.status / 100 != 2) throw EHttpError("Proxy: " + FailureText(FHead));
    if (!FLeftover.empty()) throw EHttpError(kInvalidResponseText);
  }

  // TLS over the new connection: the certificate checked for the address's host. A refused
  // certificate or a failed handshake is the transfer's failure, never tried again.
  void Handshake(const TAddress& address) {
    FT->conn->tls = MakeTlsLayer(FTlsContext, FT->conn->socket, address.LookupName());
    FT->conn->tls->AsyncHandshake(Completion());
    Wait();
    if (FT->error) throw EHttpError(FT->conn->tls->HandshakeFailureText(FT->error));
  }

  void Send(const std::string& request) {
    if (TTlsLayer* tls = FT->conn->tls.get()) {
      tls->AsyncWrite(asio::buffer(request), Completion());
    } else {
      asio::async_write(FT->conn->socket, asio::buffer(request), Completion());
    }
    Wait();
    if (FT->error) throw EHttpConnectionFault(SocketErrorText(FT->error.value()));
  }

  // Reads what is there, at most `into.size()` bytes; 0 when the server has closed.
  std::size_t ReadSome(std::span<char> into) {
    ThrowIfStopped();
    if (FShare) into = into.first(Paced(into.size()));
    TTlsLayer* const tls = FT->conn->tls.get();
    if (tls != nullptr) {
      tls->AsyncReadSome(asio::buffer(into.data(), into.size()), Completion());
    } else {
      FT->conn->socket.async_read_some(asio::buffer(into.data(), into.size()), Completion());
    }
    Wait();
    if (FShare) FShare->GiveBack(into.size() - (FT->error ? 0 : FT->bytes));
    if (FT->error == asio::error::eof) return 0;
    if (tls != nullptr && FT->error && tls->IsEndOfStream(FT->error)) return 0;
    if (FT->error) throw EHttpError(SocketErrorText(FT->error.value()));
    CountArrived(FT->bytes);
    return FT->bytes;
  }

  // The limiter's grant of up to `wanted` bytes, waited for. The wait is our own pacing, not the
  // server's silence: the stall deadline moves on by it (before the wait, so that the stall
  // timer does not end the transfer meanwhile).
  std::size_t Paced(std::size_t wanted) {
    for (;;) {
      const TRateLimiter::TAnswer answer = FShare->Ask(wanted, FSettings.firstInLine);
      if (answer.bytes > 0) return answer.bytes;
      const Clock::time_point before = Clock::now();
      if (answer.askAgain > before) FT->deadline += answer.askAgain - before;
      FT->pause.expires_at(answer.askAgain);
      FT->pause.async_wait(Completion());
      Wait();
      // A wake-up later than asked for is ours too.
      const Clock::time_point after = Clock::now();
      const Clock::time_point asked = std::max(answer.askAgain, before);
      if (after > asked) FT->deadline += after - asked;
    }
  }

  void CountArrived(std::size_t n) {
    FArrived += n;
    FT->towardRestart += n;
    if (FT->towardRestart >= kStallBytes) {
      FT->towardRestart %= kStallBytes;
      FT->deadline = Clock::now() + FT->stallLimit;
    }
  }

  // The next answer's head: from the bytes that came after the previous answer on this
  // connection (a server answering requests in flight), then from the connection.
  void ReadHead() {
    FHeadBytes = std::move(FCarry);
    FCarry.clear();
    std::size_t searched = 0;
    if (!FHeadBytes.empty()) {
      std::size_t headSize = 0;
      if (std::optional<TResponseHead> head = TryParseResponseHead(FHeadBytes, &headSize, 0)) {
        FHead = std::move(*head);
        FLeftover = std::string_view(FHeadBytes).substr(headSize);
        return;
      }
      searched = FHeadBytes.size();
    }
    for (;;) {
      const std::size_t before = searched;
      FHeadBytes.resize(before + kHeadReadSize);
      std::size_t n = 0;
      try {
        n = ReadSome({FHeadBytes.data() + before, kHeadReadSize});
      } catch (const EHttpError& error) {
        if (before == 0 && FT->stop.load() == EStop::kRunning)
          throw EHttpConnectionFault(error.what());
        throw;
      }
      FHeadBytes.resize(before + n);
      if (n == 0) {
        if (before == 0) throw EHttpConnectionFault(kHeadCutShortText);
        throw EHttpError(kHeadCutShortText);
      }
      searched = FHeadBytes.size();
      std::size_t headSize = 0;
      if (std::optional<TResponseHead> head = TryParseResponseHead(FHeadBytes, &headSize, before)) {
        FHead = std::move(*head);
        FLeftover = std::string_view(FHeadBytes).substr(headSize);
        return;
      }
    }
  }

  // The body of an error response (a server's "Not Found" page) is a body received like any
  // other: its start and pieces are reported, so that a byte counter shows it. The transfer fails
  // with the status all the same, whatever happens to the body, unless it was aborted.
  void ReadErrorBody() {
    try {
      TDiscardSink ignored;
      ReadBody(ignored, false);
    } catch (const EHttpError&) {
      if (FT->stop.load() == EStop::kAborted) throw;
    }
  }

  // The response's body into the sink; `final`: the body of the final response, which the sink
  // is told of. Bytes beyond the body that came with it are kept for the next answer.
  void ReadBody(ABodySink& sink, bool final) {
    if (!FHead.hasBody) {
      FCarry.assign(FLeftover);
      return;
    }
    if (FHead.contentLength && *FHead.contentLength > FSettings.bodyLimit) {
      throw EHttpError(kTooLargeText);
    }
    FTouched = true;
    if (FOnBegin != nullptr && *FOnBegin) (*FOnBegin)();
    if (final) sink.BeginResponse(FHead);
    if (FHead.chunked) {
      ReadChunked(sink);
    } else if (FHead.contentLength) {
      ReadCounted(*FHead.contentLength, sink);
    } else {
      ReadUntilClose(sink);
    }
  }

  void Deliver(ABodySink& sink, std::string_view bytes) {
    if (bytes.empty()) return;
    sink.Write(bytes.data(), bytes.size());
    if (FOnData != nullptr && *FOnData) (*FOnData)(bytes.data(), bytes.size());
  }

  // Reads into the sink's free space and hands the new bytes on; returns how many arrived.
  std::size_t ReadIntoBody(ABodySink& sink, std::uint64_t atMost) {
    std::span<char> space = sink.Space(1);
    if (space.size() > atMost) space = space.first(static_cast<std::size_t>(atMost));
    const std::size_t n = ReadSome(space);
    sink.Commit(n);
    if (n > 0 && FOnData != nullptr && *FOnData) (*FOnData)(space.data(), n);
    return n;
  }

  void ReadCounted(std::uint64_t length, ABodySink& sink) {
    const std::string_view first = FLeftover.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(length, FLeftover.size())));
    if (FLeftover.size() > length) FCarry.assign(FLeftover.substr(first.size()));
    Deliver(sink, first);
    std::uint64_t left = length - first.size();
    while (left > 0) {
      const std::size_t n = ReadIntoBody(sink, left);
      if (n == 0) throw EHttpError(kCutShortText);
      left -= n;
    }
  }

  void ReadUntilClose(ABodySink& sink) {
    if (FLeftover.size() > FSettings.bodyLimit) throw EHttpError(kTooLargeText);
    Deliver(sink, FLeftover);
    std::uint64_t size = FLeftover.size();
    for (;;) {
      // One byte more than may still fit shows a body that is too large.
      const std::uint64_t room = FSettings.bodyLimit - size;
      const std::size_t n = ReadIntoBody(sink, room + 1);
      if (n == 0) return;
      if (n > room) throw EHttpError(kTooLargeText);
      size += n;
    }
  }

  void ReadChunked(ABodySink& sink) {
    TChunkDecoder decoder(FSettings.bodyLimit);
    auto feed = [&](std::string_view input) {
      while (!input.empty() && !decoder.Done()) {
        const TChunkDecoder::TStep step = decoder.Feed(input);
        Deliver(sink, step.data);
        input.remove_prefix(step.consumed);
      }
      if (!input.empty()) FCarry.assign(input);
    };
    feed(FLeftover);
    if (FScratch.empty()) FScratch.resize(kScratchSize);
    while (!decoder.Done()) {
      const std::size_t n = ReadSome({FScratch.data(), FScratch.size()});
      if (n == 0) throw EHttpError(kCutShortText);
      feed(std::string_view(FScratch.data(), n));
    }
  }

  asio::io_context& FIo;
  std::shared_ptr<TTransfer> FT;
  std::vector<char>& FScratch;
  std::shared_ptr<TTlsContext>& FTlsContext;
  const TOnBegin* FOnBegin = nullptr;
  const TOnData* FOnData = nullptr;
  const std::function<void()>* FOnSent = nullptr;
  std::optional<Clock::duration> FAnswerWait;  // the first request's, out to its answer's head
  TSettings FSettings;
  std::string FHeadBytes;
  TResponseHead FHead;
  std::string_view FLeftover;  // body bytes that came with the head, inside FHeadBytes
  // Bytes that came after the last answer's end: the next answer's beginning, or bytes nobody
  // asked for.
  std::string FCarry;
  std::uint64_t FArrived = 0;  // bytes read from connections so far
  bool FTouched = false;       // a body of the current request was begun
  bool FStaleSeen = false;     // a run's requests in flight met a connection closed meanwhile
  bool FOpenFailed = false;    // a new connection for requests in flight could not be made
  // This transfer's place in the rate limiter's line, when there is a limiter.
  std::optional<TRateShare> FShare;
};

}  // namespace

THttpCli::THttpCli() : FImpl(std::make_unique<Impl>()) {}

THttpCli::~THttpCli() = default;

void THttpCli::SetStallLimit(std::chrono::milliseconds limit) {
  FImpl->stallLimitMs.store(limit.count());
}

void THttpCli::SetKeepAlive(bool on) {
  FImpl->keepAlive.store(on);
}

void THttpCli::SetRetryPauses(std::vector<std::chrono::milliseconds> pauses) {
  std::lock_guard lock(FImpl->settingsMutex);
  FImpl->retryPauses = std::move(pauses);
}

void THttpCli::SetProxies(TProxies proxies) {
  std::lock_guard lock(FImpl->settingsMutex);
  FImpl->proxies = std::move(proxies);
}

void THttpCli::SetRateLimiter(std::shared_ptr<TRateLimiter> limiter) {
  std::lock_guard lock(FImpl->settingsMutex);
  FImpl->rateLimiter = std::move(limiter);
}

TBodyBuffer THttpCli::Get(const std::string& address) {
  return Get(address, TGetOptions{});
}

namespace {

// The part of a Get or a run that the client keeps: the transfer Abort ends, and the connection
// the server kept open, taken from the client at the start and handed back at the end.
class TCurrent {
 public:
  TCurrent(THttpCli::Impl& impl, bool keepAlive)
      : FImpl(impl), FTransfer(std::make_shared<TTransfer>(impl.io)) {
    FTransfer->stallLimit = std::chrono::milliseconds(impl.stallLimitMs.load());
    if (impl.kept && keepAlive) {
      FTransfer->conn = std::move(impl.kept);
      FTransfer->keptFor = std::move(impl.keptFor);
      FTransfer->keptPipelines = impl.keptPipelines;
      FTransfer->keptUnused = impl.keptUnused;
    }
    impl.keptUnused = false;
    impl.kept.reset();
    impl.keptFor.clear();
    std::lock_guard lock(impl.currentMutex);
    impl.current = FTransfer;
  }

  // Whatever way the transfer ends: no more aborts for it, its connection kept for the next
  // Get or run when the server keeps it and the transfer ended well, otherwise closed, and the
  // completions that this leaves behind run now (finding the transfer gone).
  ~TCurrent() {
    {
      std::lock_guard lock(FImpl.currentMutex);
      FImpl.current.reset();
    }
    if (FSucceeded && !FTransfer->keptFor.empty() && FTransfer->conn->socket.is_open() &&
        FTransfer->stop.load() == EStop::kRunning) {
      FImpl.kept = std::move(FTransfer->conn);
      FImpl.keptFor = std::move(FTransfer->keptFor);
      FImpl.keptPipelines = FTransfer->keptPipelines;
      FImpl.keptUnused = FTransfer->keptUnused;
    }
    FTransfer->Halt();
    FTransfer->timer.cancel();
    // A TLS layer's operations in flight refer to its stream, not to the transfer: the
    // connection lives until the completions that the halt leaves behind have run.
    const std::unique_ptr<TConnection> closing = std::move(FTransfer->conn);
    FTransfer.reset();
    FImpl.io.restart();
    FImpl.io.poll();
  }
  TCurrent(const TCurrent&) = delete;
  TCurrent& operator=(const TCurrent&) = delete;

  const std::shared_ptr<TTransfer>& Transfer() const { return FTransfer; }
  void Succeeded() { FSucceeded = true; }

  // After the transfer is current, so that a flag set before an Abort that found no transfer
  // is seen here.
  void AskCancelled(const std::function<bool()>& cancelled) {
    if (cancelled && cancelled()) {
      FTransfer->aborted.store(true);
      FTransfer->stop.store(EStop::kAborted);
    }
  }

 private:
  THttpCli::Impl& FImpl;
  std::shared_ptr<TTransfer> FTransfer;
  bool FSucceeded = false;
};

TFetch::TSettings SettingsOf(THttpCli::Impl& impl) {
  TFetch::TSettings settings;
  settings.keepAlive = impl.keepAlive.load();
  std::lock_guard lock(impl.settingsMutex);
  settings.retryPauses = impl.retryPauses;
  settings.proxies = impl.proxies;
  settings.rateLimiter = impl.rateLimiter;
  settings.servers = impl.servers;
  return settings;
}

}  // namespace

TBodyBuffer THttpCli::Get(const std::string& address, const TGetOptions& options) {
  const TAddress first = ParseAddress(address);
  TFetch::TSettings settings = SettingsOf(*FImpl);
  TCurrent current(*FImpl, settings.keepAlive);
  current.AskCancelled(options.cancelled);
  FImpl->io.restart();
  TFetch fetch(FImpl->io, current.Transfer(), FImpl->scratch, FImpl->tlsContext,
               std::move(settings));
  fetch.SetRequest(options);
  fetch.SetEvents(&OnDocBegin, &OnDocData);
  fetch.SetSentEvent(&OnRequestSent);
  TMemorySink memory;
  fetch.Run(first, options.sink != nullptr ? *options.sink : memory);
  if (const std::optional<Clock::duration> wait = fetch.AnswerWait()) {
    FImpl->answerWait = std::chrono::duration_cast<std::chrono::microseconds>(*wait);
  }
  if (options.finalHead != nullptr) *options.finalHead = fetch.FinalHead();
  current.Succeeded();
  return memory.Take();
}

void THttpCli::Open(const std::string& address, const std::function<bool()>& cancelled) {
  TFetch::TSettings settings = SettingsOf(*FImpl);
  if (!settings.keepAlive) return;
  TAddress target;
  try {
    target = ParseAddress(address);
  } catch (const EHttpError&) {
    return;
  }
  TCurrent current(*FImpl, true);
  current.AskCancelled(cancelled);
  FImpl->io.restart();
  TFetch fetch(FImpl->io, current.Transfer(), FImpl->scratch, FImpl->tlsContext,
               std::move(settings));
  try {
    fetch.OpenAhead(target);
  } catch (const EHttpError&) {
    return;  // stopped: nothing kept
  }
  current.Succeeded();
}

bool THttpCli::ARequestQueue::Restart(TRequest&) {
  return false;
}

void THttpCli::Run(ARequestQueue& queue, const TRunOptions& options) {
  TFetch::TSettings settings = SettingsOf(*FImpl);
  TCurrent current(*FImpl, settings.keepAlive);
  current.AskCancelled(options.cancelled);
  FImpl->io.restart();
  TFetch fetch(FImpl->io, current.Transfer(), FImpl->scratch, FImpl->tlsContext,
               std::move(settings));
  fetch.RunQueue(queue, options.depth, FImpl->pipelineOff);
  current.Succeeded();
}

std::optional<std::chrono::microseconds> THttpCli::LastAnswerWait() const {
  return FImpl->answerWait;
}

void THttpCli::CloseKeptConnection() {
  const std::unique_ptr<TConnection> closing = std::move(FImpl->kept);
  FImpl->keptFor.clear();
  FImpl->keptPipelines = false;
  FImpl->keptUnused = false;
  if (!closing) return;
  asio::error_code ignored;
  closing->socket.close(ignored);
  // As at the end of a transfer: what the close leaves behind runs while the connection lives.
  FImpl->io.restart();
  FImpl->io.poll();
}

std::shared_ptr<THttpCli::TServerKnowledge> THttpCli::MakeServerKnowledge() {
  return std::make_shared<TServerKnowledge>();
}

void THttpCli::ShareServerKnowledge(std::shared_ptr<TServerKnowledge> knowledge) {
  if (!knowledge) return;
  std::lock_guard lock(FImpl->settingsMutex);
  FImpl->servers = std::move(knowledge);
}

void THttpCli::Abort() {
  std::lock_guard lock(FImpl->currentMutex);
  if (!FImpl->current) return;
  FImpl->current->aborted.store(true);
  EStop running = EStop::kRunning;
  FImpl->current->stop.compare_exchange_strong(running, EStop::kAborted);
  asio::post(FImpl->io, [weak = std::weak_ptr<TTransfer>(FImpl->current)] {
    if (const std::shared_ptr<TTransfer> t = weak.lock()) t->Halt();
  });
}

}  // namespace vornak::http
