// The TLS layer of an https connection: the handshake with the server, the certificate checked
// against the system's trust store and the host name, then the reads and writes of HTTP through
// it. Here OpenSSL (through Asio's stream); on Windows the system's own TLS. Never a protocol
// of our own and never a bundled copy of either.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vornak::http {

// What the connections share (OpenSSL: the context with the trust store, one for the process),
// taken at a client's first https connection.
class TTlsContext;

class TTlsLayer {
 public:
  using THandler = std::function<void(asio::error_code, std::size_t)>;

  virtual ~TTlsLayer() = default;

  // All on the thread that runs the client's context, each completing through its handler.
  virtual void AsyncHandshake(THandler done) = 0;
  virtual void AsyncReadSome(asio::mutable_buffer into, THandler done) = 0;
  virtual void AsyncWrite(asio::const_buffer bytes, THandler done) = 0;

  // The text of a handshake that failed with `error`: why the certificate was refused ("not
  // trusted", another host's, expired, ...) or why the handshake did not complete.
  virtual std::string HandshakeFailureText(const asio::error_code& error) = 0;

  // Whether a read's error is the server's end of the connection (also without TLS's closing
  // message, which servers often leave out when they close after a response).
  virtual bool IsEndOfStream(const asio::error_code& error) const = 0;
};

// Whether this build has TLS; without it an https address fails with 'Protocol "https" not
// implemented' before anything is sent, as it always did.
bool TlsAvailable();

// The TLS layer over a connected socket, for the host named in the address (a name or an IP
// address, which the certificate must be for). `context` is made at the first call. The socket
// must outlive the layer. Throws EHttpError when this build has no TLS.
std::unique_ptr<TTlsLayer> MakeTlsLayer(std::shared_ptr<TTlsContext>& context,
                                        asio::ip::tcp::socket& socket, const std::string& host);

}  // namespace vornak::http
