#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <asio/ssl.hpp>

#include "platform/http/http_error.h"
#include "platform/http/tls_layer.h"

namespace vornak::http {

class TTlsContext {
 public:
  TTlsContext() : context(asio::ssl::context::tls_client) {
    // TLS 1.2 and 1.3; the trust store is the system's (OpenSSL's default paths, which Debian's
    // ca-certificates fills).
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
    asio::error_code ignored;
    context.set_default_verify_paths(ignored);
    context.set_verify_mode(asio::ssl::verify_peer, ignored);
  }
  asio::ssl::context context;
};

namespace {

using asio::ip::tcp;

std::string VerifyFailureText(long result) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "Certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "Certificate is not yet valid";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "Certificate is for another host name";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return "Certificate is not trusted";
    case X509_V_ERR_CERT_REVOKED:
      return "Certificate has been revoked";
    default:
      return std::string("Certificate is not accepted (") + X509_verify_cert_error_string(result) +
             ")";
  }
}

class TOpenSslLayer final : public TTlsLayer {
 public:
  TOpenSslLayer(TTlsContext& context, tcp::socket& socket, const std::string& host)
      : FStream(socket, context.context) {
    SSL* ssl = FStream.native_handle();
    asio::error_code notLiteral;
    asio::ip::make_address(host, notLiteral);
    if (notLiteral) {
      // The name goes to the server (SNI) and the certificate must be for it.
      SSL_set_tlsext_host_name(ssl, host.c_str());
      SSL_set1_host(ssl, host.c_str());
    } else {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    }
  }

  void AsyncHandshake(THandler done) override {
    FStream.async_handshake(asio::ssl::stream_base::client,
                            [done = std::move(done)](asio::error_code ec) { done(ec, 0); });
  }
  void AsyncReadSome(asio::mutable_buffer into, THandler done) override {
    FStream.async_read_some(into, std::move(done));
  }
  void AsyncWrite(asio::const_buffer bytes, THandler done) override {
    asio::async_write(FStream, bytes, std::move(done));
  }

  std::string HandshakeFailureText(const asio::error_code& error) override {
    const long result = SSL_get_verify_result(FStream.native_handle());
    if (result != X509_V_OK) return VerifyFailureText(result);
    return "TLS handshake failed (" + error.message() + ")";
  }

  bool IsEndOfStream(const asio::error_code& error) const override {
    return error == asio::error::eof || error == asio::ssl::error::stream_truncated;
  }

 private:
  asio::ssl::stream<tcp::socket&> FStream;
};

}  // namespace

bool TlsAvailable() {
  return true;
}

// One context for every client of the process, made at the first https connection. Reading the
// system's trust store into it (a bundle of some 150 certificates) takes 15-20 ms; a pass's
// connections are those of several clients, and each would pay that again for the same store.
// OpenSSL lets threads make their connections from one context at once. A certificate put into
// the store later is seen by the next process.
namespace {
std::shared_ptr<TTlsContext> ProcessContext() {
  static const std::shared_ptr<TTlsContext> shared = std::make_shared<TTlsContext>();
  return shared;
}
}  // namespace

std::unique_ptr<TTlsLayer> MakeTlsLayer(std::shared_ptr<TTlsContext>& context, tcp::socket& socket,
                                        const std::string& host) {
  if (!context) context = ProcessContext();
  return std::make_unique<TOpenSslLayer>(*context, socket, host);
}

}  // namespace vornak::http
