#include "platform/http/address.h"
#include "platform/http/http_error.h"
#include "platform/http/tls_layer.h"

namespace vornak::http {

// The system's TLS (Schannel) is not wired in yet: an https address fails as it always did.
class TTlsContext {};

bool TlsAvailable() {
  return false;
}

std::unique_ptr<TTlsLayer> MakeTlsLayer(std::shared_ptr<TTlsContext>&, asio::ip::tcp::socket&,
                                        const std::string&) {
  throw EHttpError(ProtocolNotImplementedText("https"));
}

}  // namespace vornak::http
