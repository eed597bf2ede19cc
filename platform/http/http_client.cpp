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
  std::string kept_for;
  // Why the transfer was ended early. Set by Abort (any thread) or the stall timer.
  std::atomic<EStop> stop{EStop::kRunning};

  // The result of the operation in flight (Get thread only).
  bool done = false;
  asio::error_code error;
  std::size_t bytes = 0;
  tcp::resolver::results_type endpoints;

  // The stall clock (Get thread only).
  std::chrono::milliseconds stall_limit{0};
  Clock::time_point deadline;
  std::size_t toward_restart = 0;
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
  if (head.has_body && !head.chunked && !head.content_length) return false;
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
  return head.minor_version >= 1 || keep;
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
  std::atomic<std::int64_t> stall_limit_ms{30000};
  std::atomic<bool> keep_alive{false};
  // SetRetryPauses's, guarded by settings_mutex (taken only to copy them).
  std::mutex settings_mutex;
  TProxies proxies;
  std::vector<std::chrono::milliseconds> retry_pauses{std::chrono::milliseconds(250),
                                                      std::chrono::milliseconds(500),
                                                      std::chrono::milliseconds(1000)};
  // A connection the server kept open after the last Get, and the host and port it is for.
  // Get thread only.
  std::unique_ptr<TConnection> kept;
  std::string kept_for;
  // The TLS layer's shared part, made at the first https connection (Get thread only).
  std::shared_ptr<TTlsContext> tls_context;
  // ReadChunked's, on the Get thread only; allocated by the first chunked body and kept for the
  // client's later ones.
  std::vector<char> scratch;

  // The transfer Abort ends. Guarded by current_mutex; held only to set, clear or post for it.
  std::mutex current_mutex;
  std::shared_ptr<TTransfer> current;
};

namespace {

// One Get from its first lookup to its last byte, on the calling thread.
class TFetch {
 public:
  struct TSettings {
    bool keep_alive = false;
    std::vector<std::chrono::milliseconds> retry_pauses;
    std::uint64_t body_limit = kMaxBodySize;
    std::string extra_fields;
    bool accept_not_modified = false;
    TProxies proxies;
  };

  TFetch(asio::io_context& io, std::shared_ptr<TTransfer> transfer, std::vector<char>& scratch,
         std::shared_ptr<TTlsContext>& tls_context, const std::function<void()>& on_begin,
         const std::function<void(const char*, std::size_t)>& on_data, TSettings settings)
      : io_(io),
        t_(std::move(transfer)),
        scratch_(scratch),
        tls_context_(tls_context),
        on_begin_(on_begin),
        on_data_(on_data),
        settings_(std::move(settings)) {}

  const TResponseHead& FinalHead() const { return head_; }

  TBodyBuffer Run(TAddress address) {
    t_->deadline = Clock::now() + t_->stall_limit;
    ArmStallTimer(t_);
    for (int relocations = 0;; ++relocations) {
      Exchange(address);
      if (head_.location) {
        if (relocations == kMaxRelocations) throw EHttpError(kTooManyRelocationsText);
        const TAddress next = Relocate(address, *head_.location);
        TBodyBuffer ignored = ReadBody();
        KeepOrClose(address);
        address = next;
        continue;
      }
      if (head_.status / 100 != 2 && !(head_.status == 304 && settings_.accept_not_modified)) {
        ReadErrorBody();
        throw EHttpStatusError(FailureText(head_));
      }
      TBodyBuffer body = ReadBody();
      KeepOrClose(address);
      return body;
    }
  }

 private:
  void ThrowIfStopped() const {
    switch (t_->stop.load()) {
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
    while (!t_->done && t_->stop.load() == EStop::kRunning) {
      if (io_.run_one() == 0) throw std::logic_error("HTTP client: no operation in flight");
    }
    t_->done = false;
    ThrowIfStopped();
  }

  auto Completion() {
    return [weak = std::weak_ptr<TTransfer>(t_)](asio::error_code ec, std::size_t n = 0) {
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
    t_->resolver.async_resolve(address.LookupName(), std::to_string(address.port),
                               tcp::resolver::numeric_service,
                               [weak = std::weak_ptr<TTransfer>(t_)](
                                   asio::error_code ec, tcp::resolver::results_type results) {
                                 if (const std::shared_ptr<TTransfer> t = weak.lock()) {
                                   t->error = ec;
                                   t->endpoints = std::move(results);
                                   t->done = true;
                                 }
                               });
    Wait();
    if (t_->error || t_->endpoints.empty()) throw EHttpError(kUnresolvedText);
    std::vector<tcp::endpoint> endpoints;
    for (const auto& entry : t_->endpoints) endpoints.push_back(entry.endpoint());
    return endpoints;
  }

  // The request sent and the response's head read, on the connection kept open for this host
  // and port or a new one. A fault before the first byte of the response is tried again after
  // each of the retry pauses (a kept connection the server closed meanwhile at once, without
  // counting), unless the pause would outlast the stall limit.
  void Exchange(const TAddress& address) {
    const TProxy* const proxy = settings_.proxies.For(address);
    // http through a proxy names the whole address and carries the proxy's credential; https
    // goes through a tunnel (Tunnel), inside which the request is the plain one.
    std::string fields = settings_.extra_fields;
    const bool byProxy = proxy != nullptr && !address.secure;
    if (byProxy && !proxy->authorization.empty()) {
      fields.append("Proxy-Authorization: ").append(proxy->authorization).append("\r\n");
    }
    const std::string request = BuildRequest(address, settings_.keep_alive, fields, byProxy);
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
        if (tries == settings_.retry_pauses.size()) throw;
        const std::chrono::milliseconds pause = settings_.retry_pauses[tries++];
        if (Clock::now() + pause >= t_->deadline) throw;
        Pause(pause);
      } catch (const EHttpError&) {
        t_->kept_for.clear();
        throw;
      }
    }
  }

  // Waits before the next try; throws the stop's text when the transfer is stopped meanwhile.
  void Pause(std::chrono::milliseconds pause) {
    t_->pause.expires_after(pause);
    t_->pause.async_wait(Completion());
    Wait();
  }

  // After a response whose body was read to its end: the connection stays for the next request
  // when the server keeps it and nothing beyond the body came; otherwise it is closed.
  void KeepOrClose(const TAddress& address) {
    if (settings_.keep_alive && !extra_bytes_ && ServerKeepsConnection(head_)) {
      t_->kept_for = ConnectionKey(address, settings_.proxies.For(address));
    } else {
      t_->kept_for.clear();
      asio::error_code ignored;
      t_->conn->socket.close(ignored);
    }
  }

  // True when the connection kept open for this host and port is used; false after a new one
  // was made.
  bool Connect(const TAddress& address, const TProxy* proxy) {
    ThrowIfStopped();
    if (!t_->kept_for.empty() && t_->kept_for == ConnectionKey(address, proxy) &&
        t_->conn->socket.is_open()) {
      t_->kept_for.clear();
      return true;
    }
    if (address.secure && !TlsAvailable()) throw EHttpError(ProtocolNotImplementedText("https"));
    t_->kept_for.clear();
    t_->Halt();  // the previous response's connection, if any
    t_->conn->tls.reset();
    // A fault of the proxy's says so.
    const std::string whose = proxy != nullptr ? "Proxy: " : "";
    std::vector<tcp::endpoint> endpoints;
    try {
      endpoints = Lookup(proxy != nullptr ? proxy->address : address);
    } catch (const EHttpError& error) {
      if (t_->stop.load() != EStop::kRunning) throw;
      throw EHttpError(whose + error.what());
    }
    tcp::socket& socket = t_->conn->socket;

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
      if (!t_->error) {
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (proxy != nullptr && address.secure) Tunnel(address, *proxy);
        if (address.secure) Handshake(address);
        return false;
      }
      last = t_->error;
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
    if (head_.status / 100 != 2) throw EHttpError("Proxy: " + FailureText(head_));
    if (!leftover_.empty()) throw EHttpError(kInvalidResponseText);
  }

  // TLS over the new connection: the certificate checked for the address's host. A refused
  // certificate or a failed handshake is the transfer's failure, never tried again.
  void Handshake(const TAddress& address) {
    t_->conn->tls = MakeTlsLayer(tls_context_, t_->conn->socket, address.LookupName());
    t_->conn->tls->AsyncHandshake(Completion());
    Wait();
    if (t_->error) throw EHttpError(t_->conn->tls->HandshakeFailureText(t_->error));
  }

  void Send(const std::string& request) {
    if (TTlsLayer* tls = t_->conn->tls.get()) {
      tls->AsyncWrite(asio::buffer(request), Completion());
    } else {
      asio::async_write(t_->conn->socket, asio::buffer(request), Completion());
    }
    Wait();
    if (t_->error) throw EHttpConnectionFault(SocketErrorText(t_->error.value()));
  }

  // Reads what is there, at most `into.size()` bytes; 0 when the server has closed.
  std::size_t ReadSome(std::span<char> into) {
    ThrowIfStopped();
    TTlsLayer* const tls = t_->conn->tls.get();
    if (tls != nullptr) {
      tls->AsyncReadSome(asio::buffer(into.data(), into.size()), Completion());
    } else {
      t_->conn->socket.async_read_some(asio::buffer(into.data(), into.size()), Completion());
    }
    Wait();
    if (t_->error == asio::error::eof) return 0;
    if (tls != nullptr && t_->error && tls->IsEndOfStream(t_->error)) return 0;
    if (t_->error) throw EHttpError(SocketErrorText(t_->error.value()));
    CountArrived(t_->bytes);
    return t_->bytes;
  }

  void CountArrived(std::size_t n) {
    t_->toward_restart += n;
    if (t_->toward_restart >= kStallBytes) {
      t_->toward_restart %= kStallBytes;
      t_->deadline = Clock::now() + t_->stall_limit;
    }
  }

  void ReadHead() {
    head_bytes_.clear();
    extra_bytes_ = false;
    for (;;) {
      const std::size_t searched = head_bytes_.size();
      head_bytes_.resize(searched + kHeadReadSize);
      std::size_t n = 0;
      try {
        n = ReadSome({head_bytes_.data() + searched, kHeadReadSize});
      } catch (const EHttpError& error) {
        if (searched == 0 && t_->stop.load() == EStop::kRunning)
          throw EHttpConnectionFault(error.what());
        throw;
      }
      head_bytes_.resize(searched + n);
      if (n == 0) {
        if (searched == 0) throw EHttpConnectionFault(kHeadCutShortText);
        throw EHttpError(kHeadCutShortText);
      }
      std::size_t head_size = 0;
      if (std::optional<TResponseHead> head =
              TryParseResponseHead(head_bytes_, &head_size, searched)) {
        head_ = std::move(*head);
        leftover_ = std::string_view(head_bytes_).substr(head_size);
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
      if (t_->stop.load() == EStop::kAborted) throw;
    }
  }

  TBodyBuffer ReadBody() {
    TBodyBuffer body;
    if (!head_.has_body) {
      extra_bytes_ = !leftover_.empty();
      return body;
    }
    if (head_.content_length && *head_.content_length > settings_.body_limit) {
      throw EHttpError(kTooLargeText);
    }
    if (on_begin_) on_begin_();
    if (head_.chunked) {
      ReadChunked(body);
    } else if (head_.content_length) {
      ReadCounted(*head_.content_length, body);
    } else {
      ReadUntilClose(body);
    }
    return body;
  }

  void Deliver(TBodyBuffer& body, std::string_view bytes) {
    if (bytes.empty()) return;
    body.Append(bytes.data(), bytes.size());
    if (on_data_) on_data_(bytes.data(), bytes.size());
  }

  // Reads into the body's free space and hands the new bytes on; returns how many arrived.
  std::size_t ReadIntoBody(TBodyBuffer& body, std::uint64_t at_most) {
    std::span<char> space = body.PrepareAppend(1);
    if (space.size() > at_most) space = space.first(static_cast<std::size_t>(at_most));
    const std::size_t n = ReadSome(space);
    body.CommitAppend(n);
    if (n > 0 && on_data_) on_data_(space.data(), n);
    return n;
  }

  void ReadCounted(std::uint64_t length, TBodyBuffer& body) {
    const std::string_view first = leftover_.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(length, leftover_.size())));
    extra_bytes_ = leftover_.size() > length;
    Deliver(body, first);
    std::uint64_t left = length - first.size();
    while (left > 0) {
      const std::size_t n = ReadIntoBody(body, left);
      if (n == 0) throw EHttpError(kCutShortText);
      left -= n;
    }
  }

  void ReadUntilClose(TBodyBuffer& body) {
    if (leftover_.size() > settings_.body_limit) throw EHttpError(kTooLargeText);
    Deliver(body, leftover_);
    for (;;) {
      // One byte more than may still fit shows a body that is too large.
      const std::uint64_t room = settings_.body_limit - body.Size();
      const std::size_t n = ReadIntoBody(body, room + 1);
      if (n == 0) return;
      if (n > room) throw EHttpError(kTooLargeText);
    }
  }

  void ReadChunked(TBodyBuffer& body) {
    TChunkDecoder decoder(settings_.body_limit);
    auto feed = [&](std::string_view input) {
      while (!input.empty() && !decoder.Done()) {
        const TChunkDecoder::TStep step = decoder.Feed(input);
        Deliver(body, step.data);
        input.remove_prefix(step.consumed);
      }
      if (!input.empty()) extra_bytes_ = true;
    };
    feed(leftover_);
    if (scratch_.empty()) scratch_.resize(kScratchSize);
    while (!decoder.Done()) {
      const std::size_t n = ReadSome({scratch_.data(), scratch_.size()});
      if (n == 0) throw EHttpError(kCutShortText);
      feed(std::string_view(scratch_.data(), n));
    }
  }

  asio::io_context& io_;
  std::shared_ptr<TTransfer> t_;
  std::vector<char>& scratch_;
  std::shared_ptr<TTlsContext>& tls_context_;
  const std::function<void()>& on_begin_;
  const std::function<void(const char*, std::size_t)>& on_data_;
  TSettings settings_;
  std::string head_bytes_;
  TResponseHead head_;
  std::string_view leftover_;  // body bytes that came with the head, inside head_bytes_
  bool extra_bytes_ = false;   // bytes beyond the response's body arrived with it
};

}  // namespace

THttpCli::THttpCli() : impl_(std::make_unique<Impl>()) {}

THttpCli::~THttpCli() = default;

void THttpCli::SetStallLimit(std::chrono::milliseconds limit) {
  impl_->stall_limit_ms.store(limit.count());
}

void THttpCli::SetKeepAlive(bool on) {
  impl_->keep_alive.store(on);
}

void THttpCli::SetRetryPauses(std::vector<std::chrono::milliseconds> pauses) {
  std::lock_guard lock(impl_->settings_mutex);
  impl_->retry_pauses = std::move(pauses);
}

void THttpCli::SetProxies(TProxies proxies) {
  std::lock_guard lock(impl_->settings_mutex);
  impl_->proxies = std::move(proxies);
}

TBodyBuffer THttpCli::Get(const std::string& address) {
  return Get(address, TGetOptions{});
}

TBodyBuffer THttpCli::Get(const std::string& address, const TGetOptions& options) {
  const TAddress first = ParseAddress(address);
  TFetch::TSettings settings;
  settings.keep_alive = impl_->keep_alive.load();
  settings.body_limit = std::min(options.body_limit, kMaxBodySize);
  settings.extra_fields = options.extra_fields;
  settings.accept_not_modified = options.accept_not_modified;
  {
    std::lock_guard lock(impl_->settings_mutex);
    settings.retry_pauses = impl_->retry_pauses;
    settings.proxies = impl_->proxies;
  }
  auto transfer = std::make_shared<TTransfer>(impl_->io);
  transfer->stall_limit = std::chrono::milliseconds(impl_->stall_limit_ms.load());
  if (impl_->kept && settings.keep_alive) {
    transfer->conn = std::move(impl_->kept);
    transfer->kept_for = std::move(impl_->kept_for);
  }
  impl_->kept.reset();
  impl_->kept_for.clear();
  {
    std::lock_guard lock(impl_->current_mutex);
    impl_->current = transfer;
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
        std::lock_guard lock(impl.current_mutex);
        impl.current.reset();
      }
      if (succeeded && !transfer->kept_for.empty() && transfer->conn->socket.is_open() &&
          transfer->stop.load() == EStop::kRunning) {
        impl.kept = std::move(transfer->conn);
        impl.kept_for = std::move(transfer->kept_for);
      }
      transfer->Halt();
      transfer->timer.cancel();
      transfer.reset();
      impl.io.restart();
      impl.io.poll();
    }
  } end{*impl_, transfer};

  // After the transfer is current, so that a flag set before an Abort that found no transfer
  // is seen here.
  if (options.cancelled && options.cancelled()) transfer->stop.store(EStop::kAborted);

  impl_->io.restart();
  TFetch fetch(impl_->io, transfer, impl_->scratch, impl_->tls_context, OnDocBegin, OnDocData,
               std::move(settings));
  TBodyBuffer body = fetch.Run(first);
  if (options.final_head != nullptr) *options.final_head = fetch.FinalHead();
  end.succeeded = true;
  return body;
}

void THttpCli::Abort() {
  std::lock_guard lock(impl_->current_mutex);
  if (!impl_->current) return;
  EStop running = EStop::kRunning;
  impl_->current->stop.compare_exchange_strong(running, EStop::kAborted);
  asio::post(impl_->io, [weak = std::weak_ptr<TTransfer>(impl_->current)] {
    if (const std::shared_ptr<TTransfer> t = weak.lock()) t->Halt();
  });
}

}  // namespace vornak::http
