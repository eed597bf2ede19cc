// VerifyP256Signature through OpenSSL's EVP interface.
#include <openssl/x509.h>

#include <vector>

#include "platform/crypto/openssl_handles.h"
#include "platform/crypto/signature.h"

namespace vornak::crypto {

namespace {

// The DER form OpenSSL verifies, made from r and s. Empty when either is zero (never valid).
std::vector<unsigned char> DerSignature(std::span<const unsigned char> signature) {
  constexpr int kHalf = static_cast<int>(kP256SignatureSize / 2);
  TOpenSslPtr<BIGNUM> r(BN_bin2bn(signature.data(), kHalf, nullptr));
  TOpenSslPtr<BIGNUM> s(BN_bin2bn(signature.data() + kHalf, kHalf, nullptr));
  TOpenSslPtr<ECDSA_SIG> pair(ECDSA_SIG_new());
  if (!r || !s || !pair || BN_is_zero(r.get()) || BN_is_zero(s.get())) return {};
  // Takes ownership of r and s only when it succeeds. On failure the two handles must still free
  // them, so they let go only after this check.
  if (ECDSA_SIG_set0(pair.get(), r.get(), s.get()) != 1) return {};
  r.release();  // owned by the pair from here on
  s.release();
  // With a null output this call only measures. The length varies, because leading zero bytes are
  // dropped and a set top bit gets a zero byte in front: two 33-byte integers make 72 bytes with
  // their headers.
  const int size = i2d_ECDSA_SIG(pair.get(), nullptr);
  if (size <= 0) return {};
  std::vector<unsigned char> der(static_cast<std::size_t>(size));
  unsigned char* out = der.data();
  if (i2d_ECDSA_SIG(pair.get(), &out) != size) return {};
  return der;
}

}  // namespace

bool VerifyP256Signature(std::span<const unsigned char> publicKeyInfo,
                         std::span<const unsigned char> signature,
                         std::span<const std::string_view> message) {
  // DerSignature reads 64 bytes without looking at the size, so this check must come first.
  if (publicKeyInfo.size() != kP256PublicKeyInfoSize || signature.size() != kP256SignatureSize) {
    return false;
  }
  // d2i_PUBKEY moves `in` past the key it parsed; if that is not the end of the input, bytes trail
  // the key and it is refused.
  const unsigned char* in = publicKeyInfo.data();
  TOpenSslPtr<EVP_PKEY> key(d2i_PUBKEY(nullptr, &in, static_cast<long>(publicKeyInfo.size())));
  if (!key || in != publicKeyInfo.data() + publicKeyInfo.size() || !IsP256Key(key.get())) {
    return false;
  }
  const std::vector<unsigned char> der = DerSignature(signature);
  if (der.empty()) return false;

  TOpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
  if (!context ||
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    return false;
  }
  for (const std::string_view piece : message) {
    if (EVP_DigestVerifyUpdate(context.get(), piece.data(), piece.size()) != 1) return false;
  }
  // The result is 0 for a mismatch and may be negative for an error, so only 1 counts as valid.
  return EVP_DigestVerifyFinal(context.get(), der.data(), der.size()) == 1;
}

}  // namespace vornak::crypto
