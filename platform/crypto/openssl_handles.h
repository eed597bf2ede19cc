// Owning handles for the OpenSSL objects this folder uses, and the check of a key's curve that
// verifying and signing share (POSIX side only).
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>

namespace vornak::crypto {

struct TOpenSslFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
  void operator()(BIGNUM* number) const { BN_free(number); }
};

template <typename T>
using TOpenSslPtr = std::unique_ptr<T, TOpenSslFree>;

// The key's curve is P-256 (OpenSSL's "prime256v1").
bool IsP256Key(EVP_PKEY* key);

}  // namespace vornak::crypto
