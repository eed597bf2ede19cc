#include "platform/http/http_client.h"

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

// The sockets and state of one Get. Asio handlers hold it weakly, so a completion that arrives
// after the Get has ended (a cancelled lookup finishing late, a posted abort) finds nothing to do.
struct TTransfer {
  explicit TTransfer(asio::io_context& io) : resolver(io), socket(io), timer(io) {}

  // Ends every operation in flight; they complete with operation_aborted. Get thread only.
  void Halt() {
    asio::error_code ignored;
    resolver.cancel();
    socket.close(ignored);
  }

  tcp::resolver resolver;
  tcp::socket socket;
  asio::steady_timer timer;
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

}  // namespace

struct THttpCli::Impl {
  asio::io_context io{1};
  std::atomic<std::int64_t> stall_limit_ms{30000};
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
  TFetch(asio::io_context& io, std::shared_ptr<TTransfer> transfer, std::vector<char>& scratch,
         const std::function<void()>& on_begin,
         const std::function<void(const char*, std::size_t)>& on_data)
      : io_(io),
        t_(std::move(transfer)),
        scratch_(scratch),
        on_begin_(on_begin),
        on_data_(on_data) {}

  TBodyBuffer Run(TAddress address) {
    t_->deadline = Clock::now() + t_->stall_limit;
    ArmStallTimer(t_);
    for (int relocations = 0;; ++relocations) {
      Connect(address);
      Send(BuildRequest(address));
      ReadHead();
      if (head_.location) {
        if (relocations == kMaxRelocations) throw EHttpError(kTooManyRelocationsText);
        const TAddress next = Relocate(address, *head_.location);
        TBodyBuffer ignored = ReadBody();
        address = next;
        continue;
      }
      if (head_.status / 100 != 2) {
        ReadErrorBody();
        throw EHttpError(FailureText(head_));
      }
      return ReadBody();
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

  void Connect(const TAddress& address) {
    ThrowIfStopped();
    t_->Halt();  // the previous response's connection, if any
    const std::vector<tcp::endpoint> endpoints = Lookup(address);

    // Each address the name has, in the order given, until one accepts.
    asio::error_code last;
    for (const tcp::endpoint& endpoint : endpoints) {
      ThrowIfStopped();
      asio::error_code ec;
      t_->socket.close(ec);
      t_->socket.open(endpoint.protocol(), ec);
      if (ec) {
        last = ec;
        continue;
      }
      t_->socket.async_connect(endpoint, Completion());
      Wait();
      if (!t_->error) return;
      last = t_->error;
    }
    throw EHttpError(SocketErrorText(last.value()));
  }

  void Send(const std::string& request) {
    asio::async_write(t_->socket, asio::buffer(request), Completion());
    Wait();
    if (t_->error) throw EHttpError(SocketErrorText(t_->error.value()));
  }

  // Reads what is there, at most `into.size()` bytes; 0 when the server has closed.
  std::size_t ReadSome(std::span<char> into) {
    ThrowIfStopped();
    t_->socket.async_read_some(asio::buffer(into.data(), into.size()), Completion());
    Wait();
    if (t_->error == asio::error::eof) return 0;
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
    for (;;) {
      const std::size_t searched = head_bytes_.size();
      head_bytes_.resize(searched + kHeadReadSize);
      const std::size_t n = ReadSome({head_bytes_.data() + searched, kHeadReadSize});
      head_bytes_.resize(searched + n);
      if (n == 0) throw EHttpError(kHeadCutShortText);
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
    if (!head_.has_body) return body;
    if (head_.content_length && *head_.content_length > kMaxBodySize) {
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
    Deliver(body, first);
    std::uint64_t left = length - first.size();
    while (left > 0) {
      const std::size_t n = ReadIntoBody(body, left);
      if (n == 0) throw EHttpError(kCutShortText);
      left -= n;
    }
  }

  void ReadUntilClose(TBodyBuffer& body) {
    if (leftover_.size() > kMaxBodySize) throw EHttpError(kTooLargeText);
    Deliver(body, leftover_);
    for (;;) {
      // One byte more than may still fit shows a body that is too large.
      const std::uint64_t room = kMaxBodySize - body.Size();
      const std::size_t n = ReadIntoBody(body, room + 1);
      if (n == 0) return;
      if (n > room) throw EHttpError(kTooLargeText);
    }
  }

  void ReadChunked(TBodyBuffer& body) {
    TChunkDecoder decoder;
    auto feed = [&](std::string_view input) {
      while (!input.empty() && !decoder.Done()) {
        const TChunkDecoder::TStep step = decoder.Feed(input);
        Deliver(body, step.data);
        input.remove_prefix(step.consumed);
      }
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
  const std::function<void()>& on_begin_;
  const std::function<void(const char*, std::size_t)>& on_data_;
  std::string head_bytes_;
  TResponseHead head_;
  std::string_view leftover_;  // body bytes that came with the head, inside head_bytes_
};

}  // namespace

THttpCli::THttpCli() : impl_(std::make_unique<Impl>()) {}

THttpCli::~THttpCli() = default;

void THttpCli::SetStallLimit(std::chrono::milliseconds limit) {
  impl_->stall_limit_ms.store(limit.count());
}

TBodyBuffer THttpCli::Get(const std::string& address) {
  const TAddress first = ParseAddress(address);
  auto transfer = std::make_shared<TTransfer>(impl_->io);
  transfer->stall_limit = std::chrono::milliseconds(impl_->stall_limit_ms.load());
  {
    std::lock_guard lock(impl_->current_mutex);
    impl_->current = transfer;
  }
  // Whatever way the Get ends: no more aborts for this transfer, its sockets closed, and the
  // completions that this leaves behind run now (finding the transfer gone).
  struct TEnd {
    Impl& impl;
    std::shared_ptr<TTransfer>& transfer;
    ~TEnd() {
      {
        std::lock_guard lock(impl.current_mutex);
        impl.current.reset();
      }
      transfer->Halt();
      transfer->timer.cancel();
      transfer.reset();
      impl.io.restart();
      impl.io.poll();
    }
  } end{*impl_, transfer};

  impl_->io.restart();
  TFetch fetch(impl_->io, transfer, impl_->scratch, OnDocBegin, OnDocData);
  return fetch.Run(first);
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
