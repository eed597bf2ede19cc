// https on Windows: the system's own TLS (Schannel, through SSPI) over the connection's Asio
// socket. The handshake, the records' encryption and decryption are the system's; the
// certificate is checked here after the handshake (manual validation), against the system's
// trust store through its chain engine, so that a refusal names why in the same words as the
// Linux build ("Certificate is not trusted", "... for another host name", "... has expired").
#include <windows.h>
#include <winsock2.h>
#include <winternl.h>  // UNICODE_STRING, for SCH_CREDENTIALS
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS
#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/http/http_error.h"
#include "platform/http/tls_layer.h"

namespace vornak::http {
namespace {

using asio::ip::tcp;

// SSPI's results as error codes; message() is the system's text for the status, or its number
// where the system has no text for it.
class TSchannelCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "schannel"; }
  std::string message(int status) const override {
    char* text = nullptr;
    const DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = size > 0 && text != nullptr ? std::string(text, size) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
      out.pop_back();
    }
    if (!out.empty()) return out;
    char number[32];
    std::snprintf(number, sizeof number, "status 0x%08lX",
                  static_cast<unsigned long>(static_cast<DWORD>(status)));
    return number;
  }
};

const std::error_category& SchannelCategory() {
  static const TSchannelCategory category;
  return category;
}

asio::error_code StatusError(SECURITY_STATUS status) {
  return asio::error_code(static_cast<int>(status), SchannelCategory());
}

std::wstring Wide(const std::string& text) {
  std::wstring out(text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

constexpr DWORD kProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
// The certificate is checked by CheckCertificate, not inside the handshake; no client
// certificate is ever offered.
constexpr DWORD kCredentialFlags =
    SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
constexpr ULONG kContextRequests = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                   ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                   ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;

}  // namespace

// The client's Schannel credential: TLS 1.2 and 1.3, manual validation. SCH_CREDENTIALS where
// the system knows it (Windows 10 1809 and later, which need it for TLS 1.3), the older
// SCHANNEL_CRED otherwise.
class TTlsContext {
 public:
  TTlsContext() {
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~kProtocols;
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = kCredentialFlags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    SECURITY_STATUS status = Acquire(&modern);
    if (status != SEC_E_OK) {
      SCHANNEL_CRED older{};
      older.dwVersion = SCHANNEL_CRED_VERSION;
      older.dwFlags = kCredentialFlags;
      older.grbitEnabledProtocols = kProtocols;
      status = Acquire(&older);
    }
    if (status != SEC_E_OK) {
      throw EHttpError("TLS is not available (" + StatusError(status).message() + ")");
    }
  }
  ~TTlsContext() { FreeCredentialsHandle(&credentials); }
  TTlsContext(const TTlsContext&) = delete;
  TTlsContext& operator=(const TTlsContext&) = delete;

  CredHandle credentials{};

 private:
  SECURITY_STATUS Acquire(void* data) {
    TimeStamp expiry;
    return AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                     nullptr, data, nullptr, nullptr, &credentials, &expiry);
  }
};

namespace {

// SECURITY_FLAG_IGNORE_CERT_CN_INVALID, which wininet.h defines for the SSL policy's checks.
constexpr DWORD kIgnoreNameCheck = 0x00001000;

// Incoming records are read in pieces of this size (several records of up to 16 KiB each).
constexpr std::size_t kReadSize = std::size_t{64} << 10;

// Why the chain engine or the SSL policy refused the server's certificate, in the Linux build's
// words; empty when it is accepted.
std::string ChainFailureText(PCCERT_CHAIN_CONTEXT chain) {
  const DWORD status = chain->TrustStatus.dwErrorStatus;
  if (status & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
                CERT_TRUST_IS_NOT_SIGNATURE_VALID | CERT_TRUST_IS_CYCLIC)) {
    return "Certificate is not trusted";
  }
  if (status & CERT_TRUST_IS_REVOKED) return "Certificate has been revoked";
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) {
    // The same bit for both ends of the validity period: the first element outside its period
    // says which.
    for (DWORD c = 0; c < chain->cChain; ++c) {
      const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[c];
      for (DWORD e = 0; e < simple->cElement; ++e) {
        const CERT_CHAIN_ELEMENT* element = simple->rgpElement[e];
        if (element->TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) {
          if (CertVerifyTimeValidity(nullptr, element->pCertContext->pCertInfo) < 0) {
            return "Certificate is not yet valid";
          }
          return "Certificate has expired";
        }
      }
    }
    return "Certificate has expired";
  }
  // Revocation is not asked for (as on Linux), so its "unknown" bits say nothing.
  const DWORD ignored = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  if ((status & ~ignored) != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status & ~ignored));
    return std::string("Certificate is not accepted (chain status ") + hex + ")";
  }
  return {};
}

std::string PolicyFailureText(DWORD error) {
  switch (error) {
    case 0:
      return {};
    case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
      return "Certificate is for another host name";
    case static_cast<DWORD>(CERT_E_EXPIRED):
      return "Certificate has expired";
    case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
    case static_cast<DWORD>(CERT_E_UNTRUSTEDTESTROOT):
    case static_cast<DWORD>(CERT_E_CHAINING):
    case static_cast<DWORD>(TRUST_E_CERT_SIGNATURE):
      return "Certificate is not trusted";
    case static_cast<DWORD>(CERT_E_REVOKED):
      return "Certificate has been revoked";
    default:
      return "Certificate is not accepted (" +
             std::system_category().message(static_cast<int>(error)) + ")";
  }
}

// Whether the certificate names the IP address among its subject alternative names, as
// RFC 6125 asks for an address (a common name is never taken for one).
bool CertificateNamesAddress(PCCERT_CONTEXT cert, const asio::ip::address& address) {
  const CERT_INFO* info = cert->pCertInfo;
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (extension == nullptr) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                           extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                           &size)) {
    return false;
  }
  std::vector<unsigned char> wanted;
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    wanted.assign(bytes.begin(), bytes.end());
  } else {
    const auto bytes = address.to_v6().to_bytes();
    wanted.assign(bytes.begin(), bytes.end());
  }
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
            entry.IPAddress.cbData == wanted.size() &&
            std::memcmp(entry.IPAddress.pbData, wanted.data(), wanted.size()) == 0;
  }
  LocalFree(names);
  return found;
}

// Why the server's certificate is refused for `host`, or empty when it is accepted: the chain
// to a root of the system's trust store, good for server authentication, within its validity
// period, and for the host's name (the SSL policy) or IP address (its alternative names).
std::string CheckCertificate(PCCERT_CONTEXT cert, const std::string& host) {
  LPSTR usage[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usage;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The server's other certificates (its intermediates) are in the certificate's own store.
  if (!CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &para, 0, nullptr,
                               &chain)) {
    return "Certificate is not accepted (" +
           std::system_category().message(static_cast<int>(GetLastError())) + ")";
  }
  struct TChainEnd {
    PCCERT_CHAIN_CONTEXT chain;
    ~TChainEnd() { CertFreeCertificateChain(chain); }
  } chainEnd{chain};

  if (std::string text = ChainFailureText(chain); !text.empty()) return text;

  asio::error_code notLiteral;
  const asio::ip::address literal = asio::ip::make_address(host, notLiteral);
  std::wstring name = Wide(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  if (notLiteral) {
    ssl.pwszServerName = name.data();
  } else {
    // The policy matches names only; an address is matched below.
    ssl.fdwChecks = kIgnoreNameCheck;
  }
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
    return "Certificate is not accepted (" +
           std::system_category().message(static_cast<int>(GetLastError())) + ")";
  }
  if (std::string text = PolicyFailureText(status.dwError); !text.empty()) return text;
  if (!notLiteral && !CertificateNamesAddress(cert, literal)) {
    return "Certificate is for another host name";
  }
  return {};
}

// What the layer's operations in flight use. Held by their handlers, so that a completion that
// arrives after the layer has gone (the connection ended during an operation) finds its buffers
// and does nothing more.
struct TState {
  bool detached = false;  // the layer has gone: completions end there
  // Received bytes not yet decrypted (the start of a record, or records not yet asked for).
  std::vector<char> incoming;
  std::size_t incomingSize = 0;
  // Decrypted bytes not yet handed out.
  std::vector<char> plain;
  std::size_t plainOffset = 0;
  // Bytes on their way to the server (a handshake token, encrypted records).
  std::vector<char> outgoing;
};

class TSchannelLayer final : public TTlsLayer {
 public:
  TSchannelLayer(std::shared_ptr<TTlsContext> context, tcp::socket& socket, const std::string& host)
      : FContext(std::move(context)),
        FSocket(socket),
        FHost(host),
        FState(std::make_shared<TState>()) {
    asio::error_code notLiteral;
    asio::ip::make_address(host, notLiteral);
    // The name goes to the server (SNI); an IP address is never sent as one.
    if (notLiteral) FTarget = host;
    FState->incoming.resize(kReadSize);
  }

  ~TSchannelLayer() override {
    FState->detached = true;
    if (FHasContext) DeleteSecurityContext(&FContextHandle);
  }

  TSchannelLayer(const TSchannelLayer&) = delete;
  TSchannelLayer& operator=(const TSchannelLayer&) = delete;

  void AsyncHandshake(THandler done) override {
    FHandshakeDone = std::move(done);
    HandshakeStep();
  }

  void AsyncReadSome(asio::mutable_buffer into, THandler done) override {
    FReadInto = into;
    FReadDone = std::move(done);
    ReadStep();
  }

  void AsyncWrite(asio::const_buffer bytes, THandler done) override {
    TState& state = *FState;
    state.outgoing.clear();
    const char* data = static_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
      const std::size_t piece = std::min<std::size_t>(left, FSizes.cbMaximumMessage);
      const std::size_t start = state.outgoing.size();
      state.outgoing.resize(start + FSizes.cbHeader + piece + FSizes.cbTrailer);
      char* record = state.outgoing.data() + start;
      std::memcpy(record + FSizes.cbHeader, data, piece);
      SecBuffer buffers[4] = {
          {FSizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
          {static_cast<ULONG>(piece), SECBUFFER_DATA, record + FSizes.cbHeader},
          {FSizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + FSizes.cbHeader + piece},
          {0, SECBUFFER_EMPTY, nullptr},
      };
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = EncryptMessage(&FContextHandle, 0, &desc, 0);
      if (status != SEC_E_OK) {
        Post(std::move(done), StatusError(status), 0);
        return;
      }
      state.outgoing.resize(start + buffers[0].cbBuffer + buffers[1].cbBuffer +
                            buffers[2].cbBuffer);
      data += piece;
      left -= piece;
    }
    asio::async_write(FSocket, asio::buffer(state.outgoing),
                      [state = FState, done = std::move(done), size = bytes.size()](
                          asio::error_code ec, std::size_t) {
                        if (state->detached) return;
                        done(ec, ec ? 0 : size);
                      });
  }

  std::string HandshakeFailureText(const asio::error_code& error) override {
    if (!FRefusal.empty()) return FRefusal;
    return "TLS handshake failed (" + error.message() + ")";
  }

  bool IsEndOfStream(const asio::error_code& error) const override {
    return error == asio::error::eof;
  }

 private:
  void Post(THandler done, asio::error_code ec, std::size_t n) {
    asio::post(FSocket.get_executor(), [state = FState, done = std::move(done), ec, n] {
      if (!state->detached) done(ec, n);
    });
  }

  // Reads more of the server's bytes behind those kept, then goes on with `next`.
  template <typename TNext>
  void ReceiveMore(TNext next, THandler& failed) {
    TState& state = *FState;
    if (state.incomingSize == state.incoming.size()) {
      state.incoming.resize(state.incoming.size() + kReadSize);
    }
    FSocket.async_read_some(
        asio::buffer(state.incoming.data() + state.incomingSize,
                     state.incoming.size() - state.incomingSize),
        [this, state = FState, next, &failed](asio::error_code ec, std::size_t n) {
          if (state->detached) return;
          if (ec) {
            THandler done = std::move(failed);
            done(ec, 0);
            return;
          }
          state->incomingSize += n;
          next();
        });
  }

  // Keeps the last `extra` received bytes (the start of the next record) at the front.
  void KeepExtra(std::size_t extra) {
    TState& state = *FState;
    if (extra > 0) {
      std::memmove(state.incoming.data(), state.incoming.data() + state.incomingSize - extra,
                   extra);
    }
    state.incomingSize = extra;
  }

  // One call of the system's handshake over the bytes received so far (none for the first,
  // which makes the context): its status and how many of the received bytes it left for the
  // next message, with the token to send in `token`.
  struct TContextStep {
    SECURITY_STATUS status;
    std::size_t extra;
  };
  TContextStep ContextStep(bool first, std::vector<char>& token) {
    TState& state = *FState;
    SecBuffer in[2] = {
        {static_cast<ULONG>(state.incomingSize), SECBUFFER_TOKEN, state.incoming.data()},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    const SECURITY_STATUS status = InitializeSecurityContextA(
        &FContext->credentials, first ? nullptr : &FContextHandle,
        FTarget.empty() ? nullptr : FTarget.data(), kContextRequests, 0, 0,
        first ? nullptr : &inDesc, 0, first ? &FContextHandle : nullptr, &outDesc, &attributes,
        nullptr);
    if (out[0].pvBuffer != nullptr) {
      token.assign(static_cast<char*>(out[0].pvBuffer),
                   static_cast<char*>(out[0].pvBuffer) + out[0].cbBuffer);
      FreeContextBuffer(out[0].pvBuffer);
    } else {
      token.clear();
    }
    return {status, in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0};
  }

  void HandshakeStep() {
    TState& state = *FState;
    const bool first = !FHasContext;
    const TContextStep step = ContextStep(first, state.outgoing);
    const SECURITY_STATUS status = step.status;
    if (first && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED)) FHasContext = true;
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      ReceiveMore([this] { HandshakeStep(); }, FHandshakeDone);
      return;
    }
    if (!first) KeepExtra(step.extra);
    if (status == SEC_I_INCOMPLETE_CREDENTIALS && FIncompleteCredentialsSeen++ == 0) {
      // The server asks for a client certificate: there is none, the handshake goes on.
      HandshakeStep();
      return;
    }
    if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) {
      Finish(FHandshakeDone, StatusError(status));
      return;
    }
    auto next = [this, status] {
      if (status == SEC_E_OK) {
        Established();
      } else if (FState->incomingSize > 0) {
        HandshakeStep();
      } else {
        ReceiveMore([this] { HandshakeStep(); }, FHandshakeDone);
      }
    };
    if (state.outgoing.empty()) {
      next();
      return;
    }
    asio::async_write(FSocket, asio::buffer(state.outgoing),
                      [this, state = FState, next](asio::error_code ec, std::size_t) {
                        if (state->detached) return;
                        if (ec) {
                          Finish(FHandshakeDone, ec);
                          return;
                        }
                        next();
                      });
  }

  // The handshake is done: nothing is sent before the certificate is accepted.
  void Established() {
    SECURITY_STATUS status =
        QueryContextAttributesA(&FContextHandle, SECPKG_ATTR_STREAM_SIZES, &FSizes);
    if (status != SEC_E_OK) {
      Finish(FHandshakeDone, StatusError(status));
      return;
    }
    // A system that takes SCH_CREDENTIALS without its protocol limits (Wine's) may have agreed
    // on an older protocol: refused here, as the handshake itself refuses it elsewhere.
    SecPkgContext_ConnectionInfo connection{};
    status = QueryContextAttributesA(&FContextHandle, SECPKG_ATTR_CONNECTION_INFO, &connection);
    if (status != SEC_E_OK) {
      Finish(FHandshakeDone, StatusError(status));
      return;
    }
    if ((connection.dwProtocol & kProtocols) == 0) {
      FRefusal = "TLS handshake failed (protocol older than TLS 1.2)";
      Finish(FHandshakeDone, StatusError(SEC_E_UNSUPPORTED_FUNCTION));
      return;
    }
    PCCERT_CONTEXT cert = nullptr;
    status = QueryContextAttributesA(&FContextHandle, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert);
    if (status != SEC_E_OK || cert == nullptr) {
      FRefusal = "Certificate is not trusted";
      Finish(FHandshakeDone, StatusError(status != SEC_E_OK ? status : SEC_E_CERT_UNKNOWN));
      return;
    }
    FRefusal = CheckCertificate(cert, FHost);
    CertFreeCertificateContext(cert);
    Finish(FHandshakeDone, FRefusal.empty() ? asio::error_code() : StatusError(SEC_E_CERT_UNKNOWN));
  }

  void Finish(THandler& handler, asio::error_code ec, std::size_t n = 0) {
    THandler done = std::move(handler);
    done(ec, n);
  }

  // Hands out decrypted bytes: those kept from a record before, then records decrypted from
  // what has arrived (as many as fit), reading from the server only when nothing is there.
  void ReadStep() {
    TState& state = *FState;
    char* const into = static_cast<char*>(FReadInto.data());
    const std::size_t room = FReadInto.size();
    std::size_t given = 0;
    auto give = [&](const char* data, std::size_t size) {
      const std::size_t n = std::min(size, room - given);
      std::memcpy(into + given, data, n);
      given += n;
      return n;
    };
    if (state.plainOffset < state.plain.size()) {
      state.plainOffset +=
          give(state.plain.data() + state.plainOffset, state.plain.size() - state.plainOffset);
      if (state.plainOffset == state.plain.size()) {
        state.plain.clear();
        state.plainOffset = 0;
      }
    }
    while (given < room && state.plain.empty()) {
      if (FEnded) break;
      if (state.incomingSize == 0) break;
      SecBuffer buffers[4] = {
          {static_cast<ULONG>(state.incomingSize), SECBUFFER_DATA, state.incoming.data()},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr},
          {0, SECBUFFER_EMPTY, nullptr},
      };
      SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = DecryptMessage(&FContextHandle, &desc, 0, nullptr);
      if (status == SEC_E_INCOMPLETE_MESSAGE) break;
      if (status == SEC_I_CONTEXT_EXPIRED) {
        // The server's closing message: the end of the stream.
        FEnded = true;
        break;
      }
      if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
        Post(std::move(FReadDone), StatusError(status), 0);
        return;
      }
      std::size_t extra = 0;
      const char* data = nullptr;
      std::size_t dataSize = 0;
      for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA) {
          data = static_cast<const char*>(buffer.pvBuffer);
          dataSize = buffer.cbBuffer;
        }
        if (buffer.BufferType == SECBUFFER_EXTRA) extra = buffer.cbBuffer;
      }
      if (dataSize > 0) {
        const std::size_t n = give(data, dataSize);
        if (n < dataSize) state.plain.assign(data + n, data + dataSize);
      }
      KeepExtra(extra);
      if (status == SEC_I_RENEGOTIATE && !AfterHandshakeMessage()) {
        // A renegotiation, which HTTP/1.0 over TLS never needs: the end of this connection.
        FEnded = true;
        break;
      }
    }
    if (given > 0) {
      Post(std::move(FReadDone), {}, given);
    } else if (FEnded) {
      Post(std::move(FReadDone), asio::error::eof, 0);
    } else {
      ReceiveMore([this] { ReadStep(); }, FReadDone);
    }
  }

  // A handshake message after the handshake (TLS 1.3's session tickets and key updates, which
  // Schannel hands back as SEC_I_RENEGOTIATE): given to the context, which answers nothing.
  // False when it wants to answer (a real renegotiation) or fails.
  bool AfterHandshakeMessage() {
    std::vector<char> answer;
    const TContextStep step = ContextStep(false, answer);
    const bool answers = !answer.empty();
    if (step.status != SEC_E_OK || answers) return false;
    KeepExtra(step.extra);
    return true;
  }

  std::shared_ptr<TTlsContext> FContext;
  tcp::socket& FSocket;
  const std::string FHost;
  std::string FTarget;  // the name sent to the server, or empty for an IP address
  std::shared_ptr<TState> FState;
  CtxtHandle FContextHandle{};
  bool FHasContext = false;
  int FIncompleteCredentialsSeen = 0;
  SecPkgContext_StreamSizes FSizes{};
  bool FEnded = false;
  std::string FRefusal;  // why the certificate was refused, once the handshake is done
  THandler FHandshakeDone;
  asio::mutable_buffer FReadInto;
  THandler FReadDone;
};

}  // namespace

bool TlsAvailable() {
  return true;
}

std::unique_ptr<TTlsLayer> MakeTlsLayer(std::shared_ptr<TTlsContext>& context, tcp::socket& socket,
                                        const std::string& host) {
  if (!context) context = std::make_shared<TTlsContext>();
  return std::make_unique<TSchannelLayer>(context, socket, host);
}

}  // namespace vornak::http
