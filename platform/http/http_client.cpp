#include "platform/http/http_client.h"

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/address.h"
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
  // Why the transfer was ended early. Set by Abort (any thread) or the stall timer.
  std::atomic<EStop> stop{EStop::kRunning};

  // The result of the operation in flight (Get thread only).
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

struct THttpCli::Impl {
  asio::io_context io{1};
  std::atomic<std::int64_t> stallLimitMs{30000};
  std::atomic<bool> keepAlive{false};
  // SetRetryPauses's, guarded by settings_mutex (taken only to copy them).
  std::mutex settingsMutex;
  TProxies proxies;
  std::vector<std::chrono::milliseconds> retryPauses{std::chrono::milliseconds(250),
                                                     std::chrono::milliseconds(500),
                                                     std::chrono::milliseconds(1000)};
  // A connection the server kept open after the last Get, and the host and port it is for.
  // Get thread only.
  std::unique_ptr<TConnection> kept;
  std::string keptFor;
  // The TLS layer's shared part, made at the first https connection (Get thread only).
  std::shared_ptr<TTlsContext> tlsContext;
  // ReadChunked's, on the Get thread only; allocated by the first chunked body and kept for the
  // client's later ones.
  std::vector<char> scratch;

  // The transfer Abort ends. Guarded by current_mutex; held only to set, clear or post for it.
  std::mutex currentMutex;
  std::shared_ptr<TTransfer> current;
};

namespace {

// One Get from its first lookup to its last byte, on the calling thread.
class TFetch {
 public:
  struct TSettings {
    bool keepAlive = false;
    std::vector<std::chrono::milliseconds> retryPauses;
    std::uint64_t bodyLimit = kMaxBodySize;
    std::string extraFields;
    bool acceptNotModified = false;
    TProxies proxies;
  };

  TFetch(asio::io_context& io, std::shared_ptr<TTransfer> transfer, std::vector<char>& scratch,
         std::shared_ptr<TTlsContext>& tls_context, const std::function<void()>& on_begin,
         const std::function<void(const char*, std::size_t)>& on_data, TSettings settings)
      : FIo(io),
        FT(std::move(transfer)),
        FScratch(scratch),
        FTlsContext(tls_context),
        FOnBegin(on_begin),
        FOnData(on_data),
        FSettings(std::move(settings)) {}

  const TResponseHead& FinalHead() const { return FHead; }

  TBodyBuffer Run(TAddress address) {
    FT->deadline = Clock::now() + FT->stallLimit;
    ArmStallTimer(FT);
    for (int relocations = 0;; ++relocations) {
      Exchange(address);
      if (FHead.location) {
        if (relocations == kMaxRelocations) throw EHttpError(kTooManyRelocationsText);
        const TAddress next = Relocate(address, *FHead.location);
        TBodyBuffer ignored = ReadBody();
        KeepOrClose(address);
        address = next;
        continue;
      }
      if (FHead.status / 100 != 2 && !(FHead.status == 304 && FSettings.acceptNotModified)) {
        ReadErrorBody();
        throw EHttpStatusError(FailureText(FHead));
      }
      TBodyBuffer body = ReadBody();
      KeepOrClose(address);
      return body;
    }
  }

 private:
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
    return [weak = std::weak_ptr<TTransfer>(FT)](asio::error_code ec, std::size_t n = 0) {
      if (const std::shared_ptr<TTransfer> t = weak.lock()) {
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
    asio::error_code not_literal;
    const asio::ip::address literal = asio::ip::make_address(address.LookupName(), not_literal);
    if (!not_literal) return {tcp::endpoint(literal, address.port)};
    FT->resolver.async_resolve(address.LookupName(), std::to_string(address.port),
                               tcp::resolver::numeric_service,
                               [weak = std::weak_ptr<TTransfer>(FT)](
                                   asio::error_code ec, tcp::resolver::results_type results) {
                                 if (const std::shared_ptr<TTransfer> t = weak.lock()) {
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

  // The request sent and the response's head read, on the connection kept open for this host
  // and port or a new one. A fault before the first byte of the response is tried again after
  // each of the retry pauses (a kept connection the server closed meanwhile at once, without
  // counting), unless the pause would outlast the stall limit.
  void Exchange(const TAddress& address) {
    const TProxy* const proxy = FSettings.proxies.For(address);
    // http through a proxy names the whole address and carries the proxy's credential; https
    // goes through a tunnel (Tunnel), inside which the request is the plain one.
    std::string fields = FSettings.extraFields;
    const bool byProxy = proxy != nullptr && !address.secure;
    if (byProxy && !proxy->authorization.empty()) {
      fields.append("Proxy-Authorization: ").append(proxy->authorization).append("\r\n");
    }
    const std::string request = BuildRequest(address, FSettings.keepAlive, fields, byProxy);
    std::size_t tries = 0;
    for (;;) {
      bool reused = false;
      try {
        reused = Connect(address, proxy);
        Send(request);
        ReadHead();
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
    Wait();
  }

  // After a response whose body was read to its end: the connection stays for the next request
  // when the server keeps it and nothing beyond the body came; otherwise it is closed.
  void KeepOrClose(const TAddress& address) {
    if (FSettings.keepAlive && !FExtraBytes && ServerKeepsConnection(FHead)) {
      FT->keptFor = ConnectionKey(address, FSettings.proxies.For(address));
    } else {
      FT->keptFor.clear();
      asio::error_code ignored;
      FT->conn->socket.close(ignored);
    }
  }

  // True when the connection kept open for this host and port is used; false after a new one
  // was made.
  bool Connect(const TAddress& address, const TProxy* proxy) {
    ThrowIfStopped();
    if (!FT->keptFor.empty() && FT->keptFor == ConnectionKey(address, proxy) &&
        FT->conn->socket.is_open()) {
      FT->keptFor.clear();
      return true;
    }
    if (address.secure && !TlsAvailable()) throw EHttpError(ProtocolNotImplementedText("https"));
    FT->keptFor.clear();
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
    TTlsLayer* const tls = FT->conn->tls.get();
    if (tls != nullptr) {
      tls->AsyncReadSome(asio::buffer(into.data(), into.size()), Completion());
    } else {
      FT->conn->socket.async_read_some(asio::buffer(into.data(), into.size()), Completion());
    }
    Wait();
    if (FT->error == asio::error::eof) return 0;
    if (tls != nullptr && FT->error && tls->IsEndOfStream(FT->error)) return 0;
    if (FT->error) throw EHttpError(SocketErrorText(FT->error.value()));
    CountArrived(FT->bytes);
    return FT->bytes;
  }

  void CountArrived(std::size_t n) {
    FT->towardRestart += n;
    if (FT->towardRestart >= kStallBytes) {
      FT->towardRestart %= kStallBytes;
      FT->deadline = Clock::now() + FT->stallLimit;
    }
  }

  void ReadHead() {
    FHeadBytes.clear();
    FExtraBytes = false;
    for (;;) {
      const std::size_t searched = FHeadBytes.size();
      FHeadBytes.resize(searched + kHeadReadSize);
      std::size_t n = 0;
      try {
        n = ReadSome({FHeadBytes.data() + searched, kHeadReadSize});
      } catch (const EHttpError& error) {
        if (searched == 0 && FT->stop.load() == EStop::kRunning)
          throw EHttpConnectionFault(error.what());
        throw;
      }
      FHeadBytes.resize(searched + n);
      if (n == 0) {
        if (searched == 0) throw EHttpConnectionFault(kHeadCutShortText);
        throw EHttpError(kHeadCutShortText);
      }
      std::size_t head_size = 0;
      if (std::optional<TResponseHead> head =
              TryParseResponseHead(FHeadBytes, &head_size, searched)) {
        FHead = std::move(*head);
        FLeftover = std::string_view(FHeadBytes).substr(head_size);
        return;
      }
    }
  }

  // The body of an error response (a server's "Not Found" page) is a body received like any
  // other: its start and pieces are reported, so that a byte counter shows it. The transfer fails
  // with the status all the same, whatever happens to the body, unless it was aborted.
  void ReadErrorBody() {
    try {
      TBodyBuffer ignored = ReadBody();
    } catch (const EHttpError&) {
      if (FT->stop.load() == EStop::kAborted) throw;
    }
  }

  TBodyBuffer ReadBody() {
    TBodyBuffer body;
    if (!FHead.hasBody) {
      FExtraBytes = !FLeftover.empty();
      return body;
    }
    if (FHead.contentLength && *FHead.contentLength > FSettings.bodyLimit) {
      throw EHttpError(kTooLargeText);
    }
    if (FOnBegin) FOnBegin();
    if (FHead.chunked) {
      ReadChunked(body);
    } else if (FHead.contentLength) {
      ReadCounted(*FHead.contentLength, body);
    } else {
      ReadUntilClose(body);
    }
    return body;
  }

  void Deliver(TBodyBuffer& body, std::string_view bytes) {
    if (bytes.empty()) return;
    body.Append(bytes.data(), bytes.size());
    if (FOnData) FOnData(bytes.data(), bytes.size());
  }

  // Reads into the body's free space and hands the new bytes on; returns how many arrived.
  std::size_t ReadIntoBody(TBodyBuffer& body, std::uint64_t at_most) {
    std::span<char> space = body.PrepareAppend(1);
    if (space.size() > at_most) space = space.first(static_cast<std::size_t>(at_most));
    const std::size_t n = ReadSome(space);
    body.CommitAppend(n);
    if (n > 0 && FOnData) FOnData(space.data(), n);
    return n;
  }

  void ReadCounted(std::uint64_t length, TBodyBuffer& body) {
    const std::string_view first = FLeftover.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(length, FLeftover.size())));
    FExtraBytes = FLeftover.size() > length;
    Deliver(body, first);
    std::uint64_t left = length - first.size();
    while (left > 0) {
      const std::size_t n = ReadIntoBody(body, left);
      if (n == 0) throw EHttpError(kCutShortText);
      left -= n;
    }
  }

  void ReadUntilClose(TBodyBuffer& body) {
    if (FLeftover.size() > FSettings.bodyLimit) throw EHttpError(kTooLargeText);
    Deliver(body, FLeftover);
    for (;;) {
      // One byte more than may still fit shows a body that is too large.
      const std::uint64_t room = FSettings.bodyLimit - body.Size();
      const std::size_t n = ReadIntoBody(body, room + 1);
      if (n == 0) return;
      if (n > room) throw EHttpError(kTooLargeText);
    }
  }

  void ReadChunked(TBodyBuffer& body) {
    TChunkDecoder decoder(FSettings.bodyLimit);
    auto feed = [&](std::string_view input) {
      while (!input.empty() && !decoder.Done()) {
        const TChunkDecoder::TStep step = decoder.Feed(input);
        Deliver(body, step.data);
        input.remove_prefix(step.consumed);
      }
      if (!input.empty()) FExtraBytes = true;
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
  const std::function<void()>& FOnBegin;
  const std::function<void(const char*, std::size_t)>& FOnData;
  TSettings FSettings;
  std::string FHeadBytes;
  TResponseHead FHead;
  std::string_view FLeftover;  // body bytes that came with the head, inside head_bytes_
  bool FExtraBytes = false;    // bytes beyond the response's body arrived with it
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

TBodyBuffer THttpCli::Get(const std::string& address) {
  return Get(address, TGetOptions{});
}

TBodyBuffer THttpCli::Get(const std::string& address, const TGetOptions& options) {
  const TAddress first = ParseAddress(address);
  TFetch::TSettings settings;
  settings.keepAlive = FImpl->keepAlive.load();
  settings.bodyLimit = std::min(options.bodyLimit, kMaxBodySize);
  settings.extraFields = options.extraFields;
  settings.acceptNotModified = options.acceptNotModified;
  {
    std::lock_guard lock(FImpl->settingsMutex);
    settings.retryPauses = FImpl->retryPauses;
    settings.proxies = FImpl->proxies;
  }
  auto transfer = std::make_shared<TTransfer>(FImpl->io);
  transfer->stallLimit = std::chrono::milliseconds(FImpl->stallLimitMs.load());
  if (FImpl->kept && settings.keepAlive) {
    transfer->conn = std::move(FImpl->kept);
    transfer->keptFor = std::move(FImpl->keptFor);
  }
  FImpl->kept.reset();
  FImpl->keptFor.clear();
  {
    std::lock_guard lock(FImpl->currentMutex);
    FImpl->current = transfer;
  }
  // Whatever way the Get ends: no more aborts for this transfer, its connection kept for the
  // next Get when the server keeps it and the transfer ended well, otherwise closed, and the
  // completions that this leaves behind run now (finding the transfer gone).
  struct TEnd {
    Impl& impl;
    std::shared_ptr<TTransfer>& transfer;
    bool succeeded = false;
    ~TEnd() {
      {
        std::lock_guard lock(impl.currentMutex);
        impl.current.reset();
      }
      if (succeeded && !transfer->keptFor.empty() && transfer->conn->socket.is_open() &&
          transfer->stop.load() == EStop::kRunning) {
        impl.kept = std::move(transfer->conn);
        impl.keptFor = std::move(transfer->keptFor);
      }
      transfer->Halt();
      transfer->timer.cancel();
      // A TLS layer's operations in flight refer to its stream, not to the transfer: the
      // connection lives until the completions that the halt leaves behind have run.
      const std::unique_ptr<TConnection> closing = std::move(transfer->conn);
      transfer.reset();
      impl.io.restart();
      impl.io.poll();
    }
  } end{*FImpl, transfer};

  // After the transfer is current, so that a flag set before an Abort that found no transfer
  // is seen here.
  if (options.cancelled && options.cancelled()) transfer->stop.store(EStop::kAborted);

  FImpl->io.restart();
  TFetch fetch(FImpl->io, transfer, FImpl->scratch, FImpl->tlsContext, OnDocBegin, OnDocData,
               std::move(settings));
  TBodyBuffer body = fetch.Run(first);
  if (options.finalHead != nullptr) *options.finalHead = fetch.FinalHead();
  end.succeeded = true;
  return body;
}

void THttpCli::Abort() {
  std::lock_guard lock(FImpl->currentMutex);
  if (!FImpl->current) return;
  EStop running = EStop::kRunning;
  FImpl->current->stop.compare_exchange_strong(running, EStop::kAborted);
  asio::post(FImpl->io, [weak = std::weak_ptr<TTransfer>(FImpl->current)] {
    if (const std::shared_ptr<TTransfer> t = weak.lock()) t->Halt();
  });
}

}  // namespace vornak::http
