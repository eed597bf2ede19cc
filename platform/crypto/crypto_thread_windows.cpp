#include "platform/crypto/crypto_thread.h"

namespace vornak::crypto {

// The Cryptography API: Next Generation and Schannel keep nothing per thread that a thread must
// release.
void ReleaseThreadState() noexcept {}

}  // namespace vornak::crypto
