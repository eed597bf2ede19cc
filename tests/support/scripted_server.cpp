#include "tests/support/scripted_server.h"

#include <asio.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace vornak::test {
namespace {

using asio::ip::tcp;

constexpr std::size_t kMaxRequestHead = std::size_t{64} << 10;

// Builds the digits from the lowest up, each inserted in front: 26 gives 'a', then '1', so "1a".
// The loop body runs once even for zero, which yields "0" and not an empty string.
std::string HexSize(std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[n % 16]);
    n /= 16;
  } while (n != 0);
  return out;
}

// The request line's second word.
std::string PathOf(std::string_view request) {
  // For "GET /a HTTP/1.0" the spaces are at 3 and 6, so the result is the two characters from 4,
  // "/a". A line end also stops the word, so a request line without a version works. Without any
  // space the path is empty.
  const std::size_t first = request.find(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t second = request.find_first_of(" \r\n", first + 1);
  return std::string(request.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
}

}  // namespace

TServerAction SendAndClose(std::string bytes) {
  return {TServerAction::EKind::kSend, std::move(bytes), true, 0, {}};
}
TServerAction SendAndHold(std::string bytes) {
  return {TServerAction::EKind::kSend, std::move(bytes), false, 0, {}};
}

TServerAction SendAndKeep(std::string bytes) {
  return {TServerAction::EKind::kSend, std::move(bytes), false, 0, {}, true};
}
TServerAction Stall(std::string prefix) {
  return {TServerAction::EKind::kStall, std::move(prefix), false, 0, {}};
}
TServerAction NeverAnswer() {
  return Stall();
}
TServerAction Dribble(std::string bytes, std::size_t piece, std::chrono::milliseconds pause) {
  return {TServerAction::EKind::kDribble, std::move(bytes), true, piece == 0 ? 1 : piece, pause};
}
TServerAction ResetAfter(std::string prefix, std::chrono::milliseconds pause) {
  return {TServerAction::EKind::kReset, std::move(prefix), false, 0, pause};
}

TServerAction Endless(std::string head) {
  return {TServerAction::EKind::kEndless, std::move(head), false, 64 << 10, {}};
}

std::string LengthResponse(std::string_view status, std::string_view body,
                           std::string_view extra_headers) {
  std::string out = "HTTP/1.0 " + std::string(status) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += extra_headers;
  out += "\r\n";
  out += body;
  return out;
}

// With no length given, the client finds the end of the body only when the connection closes, so
// pair this with an action that closes, such as SendAndClose.
std::string CloseResponse(std::string_view status, std::string_view body,
                          std::string_view extra_headers) {
  std::string out = "HTTP/1.0 " + std::string(status) + "\r\n";
  out += extra_headers;
  out += "\r\n";
  out += body;
  return out;
}

std::string ChunkedResponse(std::string_view status, std::string_view body, std::size_t piece,
                            std::string_view extra_headers, std::string_view trailer) {
  // A step of 0 would keep the loop below from ending. With piece 2, "hello" becomes chunks of 2,
  // 2 and 1 bytes; an empty body gives no chunk but the final zero-sized one.
  if (piece == 0) piece = 1;
  std::string out = "HTTP/1.1 " + std::string(status) + "\r\n";
  out += "Transfer-Encoding: chunked\r\n";
  out += extra_headers;
  out += "\r\n";
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::string_view part = body.substr(at, piece);
    out += HexSize(part.size()) + "\r\n";
    out += part;
    out += "\r\n";
  }
  out += "0\r\n";
  out += trailer;
  out += "\r\n";
  return out;
}

std::string RelocationResponse(std::string_view status, std::string_view location) {
  return LengthResponse(status, "", "Location: " + std::string(location) + "\r\n");
}

std::uint16_t UnusedPort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

struct TScriptedServer::Impl {
  asio::io_context io;
  // Must stay declared after io, which it is constructed from. It is bound and listening once
  // constructed, so the port is known before the server thread starts.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread;

  // Guards the script and the record; the server thread and the test thread both use them.
  mutable std::mutex mutex;
  mutable std::condition_variable requestsChanged;
  std::map<std::string, TServerAction> routes;
  std::deque<TServerAction> script;
  TServerAction fallback = SendAndClose({});
  std::vector<std::string> requests;
  std::vector<std::size_t> requestsAhead;
  std::size_t connections = 0;
  std::size_t closes = 0;  // connections whose end the server has closed (its FIN sent)
  std::size_t maxOpen = SIZE_MAX;
  // Connections being served now, all touched on the server's one thread. Shared with each
  // connection's coroutine, whose frame the context may destroy after the rest of this object
  // when the server ends.
  std::shared_ptr<std::set<tcp::socket*>> live = std::make_shared<std::set<tcp::socket*>>();
  std::size_t peakOpen = 0;
  int sendBuffer = 0;
  std::vector<TSent> sent;

  // How many connections the client holds open now. A connection's coroutine learns of the
  // client's close only when its read completes, which may come after the accept of the
  // client's next connection; the client's FIN is in our socket by then, so a peek sees it.
  std::size_t OpenNow() const {
    std::size_t count = 0;
    for (tcp::socket* socket : *live) {
      char byte;
      asio::error_code error;
      socket->non_blocking(true, error);
      socket->receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
      if (!error || error == asio::error::would_block) ++count;
    }
    return count;
  }

  TServerAction Choose(const std::string& request, std::string_view behind) {
    std::lock_guard lock(mutex);
    requests.push_back(request);
    std::size_t ahead = 0;
    for (std::size_t at = behind.find("\r\n\r\n"); at != std::string_view::npos;
         at = behind.find("\r\n\r\n", at + 4)) {
      ++ahead;
    }
    requestsAhead.push_back(ahead);
    requestsChanged.notify_all();
    if (auto it = routes.find(PathOf(request)); it != routes.end()) return it->second;
    if (script.empty()) return fallback;
    TServerAction next = std::move(script.front());
    script.pop_front();
    return next;
  }

  asio::awaitable<void> Accept() {
    for (;;) {
      tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
      {
        std::lock_guard lock(mutex);
        const std::size_t open = OpenNow();
        if (open >= maxOpen) {
          asio::error_code ignored;
          socket.close(ignored);
          continue;
        }
        ++connections;
        peakOpen = std::max(peakOpen, open + 1);
        if (sendBuffer > 0) {
          asio::error_code ignored;
          socket.set_option(asio::socket_base::send_buffer_size(sendBuffer), ignored);
        }
      }
      asio::co_spawn(io, Serve(std::move(socket)), asio::detached);
    }
  }

  // Discards whatever arrives and has no normal return: the loop ends when the read throws at end
  // of stream or on an error, which the catch in Serve takes as the end of the connection.
  static asio::awaitable<void> WaitForClientClose(tcp::socket& socket) {
    char sink[4096];
    for (;;) co_await socket.async_read_some(asio::buffer(sink), asio::use_awaitable);
  }

  asio::awaitable<void> Serve(tcp::socket socket) {
    struct TLive {
      std::shared_ptr<std::set<tcp::socket*>> live;
      tcp::socket* socket;
      ~TLive() { live->erase(socket); }
    } listed{live, &socket};
    live->insert(&socket);
    std::string received;  // bytes of the next request that came with the last one
    for (;;) {
      std::string request;
      bool open = true;
      try {
        char buffer[4096];
        while (received.find("\r\n\r\n") == std::string::npos &&
               received.size() < kMaxRequestHead) {
          const std::size_t n =
              co_await socket.async_read_some(asio::buffer(buffer), asio::use_awaitable);
          received.append(buffer, n);
        }
      } catch (const std::exception&) {
        // The client went away before finishing its request; it is recorded as it came.
        open = false;
      }
      const std::size_t end = received.find("\r\n\r\n");
      if (end == std::string::npos) {
        request = std::move(received);
        received.clear();
      } else {
        request = received.substr(0, end + 4);
        received.erase(0, end + 4);
      }
      // A connection that the client closes without a byte made no request: a kept one after its
      // answers, one opened ahead for a request that never came, or a probe of the port (another
      // program's wait for a server of its own, whose port this one was given), which must not
      // take the next answer.
      if (!open && request.empty()) co_return;
      const TServerAction action = Choose(request, received);
      if (action.kind == TServerAction::EKind::kSend && action.keep && open) {
        try {
          co_await asio::async_write(socket, asio::buffer(action.bytes), asio::use_awaitable);
        } catch (const std::exception&) {
          co_return;
        }
        continue;
      }
      co_await Answer(socket, action);
      co_return;
    }
  }

  asio::awaitable<void> Answer(tcp::socket& socket, const TServerAction& action) {
    try {
      switch (action.kind) {
        case TServerAction::EKind::kSend:
          co_await asio::async_write(socket, asio::buffer(action.bytes), asio::use_awaitable);
          break;
        case TServerAction::EKind::kStall:
          co_await asio::async_write(socket, asio::buffer(action.bytes), asio::use_awaitable);
          co_await WaitForClientClose(socket);
          break;
        case TServerAction::EKind::kDribble: {
          asio::steady_timer timer(io);
          for (std::size_t at = 0; at < action.bytes.size(); at += action.piece) {
            if (at > 0) {
              timer.expires_after(action.pause);
              co_await timer.async_wait(asio::use_awaitable);
            }
            const std::size_t n = std::min(action.piece, action.bytes.size() - at);
            co_await asio::async_write(socket, asio::buffer(action.bytes.data() + at, n),
                                       asio::use_awaitable);
            std::lock_guard lock(mutex);
            sent.push_back(
                {std::chrono::steady_clock::now(), (sent.empty() ? 0 : sent.back().total) + n});
          }
          break;
        }
        case TServerAction::EKind::kReset:
          co_await asio::async_write(socket, asio::buffer(action.bytes), asio::use_awaitable);
          if (action.pause.count() > 0) {
            asio::steady_timer timer(io);
            timer.expires_after(action.pause);
            co_await timer.async_wait(asio::use_awaitable);
          }
          socket.set_option(asio::socket_base::linger(true, 0));
          socket.close();
          co_return;
        case TServerAction::EKind::kEndless: {
          co_await asio::async_write(socket, asio::buffer(action.bytes), asio::use_awaitable);
          // The same piece over and over until the client goes away (the write then fails).
          const std::string piece(action.piece, 'x');
          for (;;) {
            co_await asio::async_write(socket, asio::buffer(piece), asio::use_awaitable);
          }
        }
      }
      if (action.close) {
        // FIN first, then wait for the client to close too: closing with unread bytes would
        // send a reset that could destroy what the client has not read yet.
        socket.shutdown(tcp::socket::shutdown_send);
        std::lock_guard lock(mutex);
        ++closes;
        requestsChanged.notify_all();
      }
      co_await WaitForClientClose(socket);
    } catch (const std::exception&) {
      // The client closed or reset the connection: this connection is over.
    }
  }
};

TScriptedServer::TScriptedServer() : impl_(std::make_unique<Impl>()) {
  // The accept loop is queued before the thread starts, because run() returns at once when it has
  // no work.
  asio::co_spawn(impl_->io, impl_->Accept(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

TScriptedServer::~TScriptedServer() {
  // Stopping makes run() return even with connections still open. The join must follow before
  // impl_ is destroyed, since the thread uses it.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t TScriptedServer::Port() const {
  return impl_->acceptor.local_endpoint().port();
}

// The path is appended unchanged, so it needs its own leading slash.
std::string TScriptedServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + std::string(path);
}

void TScriptedServer::Route(std::string path, TServerAction action) {
  std::lock_guard lock(impl_->mutex);
  // A second call for the same path replaces its action. The match is on the exact text, including
  // any query string.
  impl_->routes[std::move(path)] = std::move(action);
}

void TScriptedServer::Add(TServerAction action) {
  std::lock_guard lock(impl_->mutex);
  impl_->script.push_back(std::move(action));
}

void TScriptedServer::SetFallback(TServerAction action) {
  std::lock_guard lock(impl_->mutex);
  impl_->fallback = std::move(action);
}

void TScriptedServer::SetMaxOpen(std::size_t count) {
  std::lock_guard lock(impl_->mutex);
  impl_->maxOpen = count;
}

void TScriptedServer::SetSendBuffer(std::size_t bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->sendBuffer = static_cast<int>(bytes);
}

std::vector<TScriptedServer::TSent> TScriptedServer::SentLog() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->sent;
}

std::size_t TScriptedServer::PeakOpen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->peakOpen;
}

std::vector<std::string> TScriptedServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<std::size_t> TScriptedServer::RequestsAhead() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requestsAhead;
}

std::size_t TScriptedServer::Connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

bool TScriptedServer::WaitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->requestsChanged.wait_for(lock, limit,
                                         [&] { return impl_->requests.size() >= count; });
}

bool TScriptedServer::WaitForCloses(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->requestsChanged.wait_for(lock, limit, [&] { return impl_->closes >= count; });
}

}  // namespace vornak::test
