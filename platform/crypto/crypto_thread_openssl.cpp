/*
 * Frees what OpenSSL keeps for the thread that calls it.
 */
#include <openssl/crypto.h>

#include "platform/crypto/crypto_thread.h"

namespace vornak::crypto {

void ReleaseThreadState() noexcept {
  OPENSSL_thread_stop();
}

}  // namespace vornak::crypto
