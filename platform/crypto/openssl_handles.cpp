// The check of a key's curve, which verifying and signing share.
#include "platform/crypto/openssl_handles.h"

#include <openssl/core_names.h>

#include <cstring>

namespace vornak::crypto {

bool IsP256Key(EVP_PKEY* key) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  char group[32] = {};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                     &length) != 1) {
    return false;
  }
  return std::strcmp(group, "prime256v1") == 0;
}

}  // namespace vornak::crypto
