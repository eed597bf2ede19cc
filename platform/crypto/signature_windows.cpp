// VerifyP256Signature through the Cryptography API: Next Generation (bcrypt.dll).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "platform/crypto/signature.h"

namespace vornak::crypto {

namespace {

// NTSTATUS is signed: success and informational codes are zero or above, while warnings and errors
// have the top bit set and so come out negative.
bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// Owns one provider handle. A failed open leaves the handle null instead of throwing, so Get() has
// to be tested before the handle is used.
class TAlgorithm {
 public:
  explicit TAlgorithm(const wchar_t* name) {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&FHandle, name, nullptr, 0))) FHandle = nullptr;
  }
  ~TAlgorithm() {
    if (FHandle != nullptr) BCryptCloseAlgorithmProvider(FHandle, 0);
  }
  TAlgorithm(const TAlgorithm&) = delete;
  TAlgorithm& operator=(const TAlgorithm&) = delete;
  BCRYPT_ALG_HANDLE Get() const { return FHandle; }

 private:
  BCRYPT_ALG_HANDLE FHandle = nullptr;
};

// Owns one key handle, filled by the API through Out(). Out() does not release a handle already
// held, so it is meant for one import per object.
class TKey {
 public:
  TKey() = default;
  ~TKey() {
    if (FHandle != nullptr) BCryptDestroyKey(FHandle);
  }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  BCRYPT_KEY_HANDLE* Out() { return &FHandle; }
  BCRYPT_KEY_HANDLE Get() const { return FHandle; }

 private:
  BCRYPT_KEY_HANDLE FHandle = nullptr;
};

// Owns one hash handle in the same way as TKey. Declared after its TAlgorithm, it is destroyed
// first, while the provider is still open.
class THash {
 public:
  THash() = default;
  ~THash() {
    if (FHandle != nullptr) BCryptDestroyHash(FHandle);
  }
  THash(const THash&) = delete;
  THash& operator=(const THash&) = delete;
  BCRYPT_HASH_HANDLE* Out() { return &FHandle; }
  BCRYPT_HASH_HANDLE Get() const { return FHandle; }

 private:
  BCRYPT_HASH_HANDLE FHandle = nullptr;
};

// SHA-256 over the pieces; false when the API fails.
bool Sha256(std::span<const std::string_view> message, unsigned char (&digest)[32]) {
  TAlgorithm sha(BCRYPT_SHA256_ALGORITHM);
  THash hash;
  // With no buffer given for the hash object, the API allocates its own and BCryptDestroyHash
  // releases it. The null test comes first, so a provider that did not open is never passed on.
  if (sha.Get() == nullptr ||
      !Succeeded(BCryptCreateHash(sha.Get(), hash.Out(), nullptr, 0, nullptr, 0, 0))) {
    return false;
  }
  for (std::string_view piece : message) {
    // The API takes at most 4 GiB at a time.
    while (!piece.empty()) {
      // The length parameter is a 32-bit ULONG, so a longer size_t must be split or it would be
      // cut short. A piece of 0x50000000 bytes goes in as 0x40000000 and then 0x10000000.
      const ULONG take =
          piece.size() > 0x40000000u ? 0x40000000u : static_cast<ULONG>(piece.size());
      // The parameter is not const although the API only reads the input, hence the cast.
      auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(piece.data()));
      if (!Succeeded(BCryptHashData(hash.Get(), bytes, take, 0))) return false;
      piece.remove_prefix(take);
    }
  }
  return Succeeded(BCryptFinishHash(hash.Get(), digest, sizeof digest, 0));
}

}  // namespace

// Checks sizes and key head, rebuilds the key in the API's own form, hashes the message and
// verifies the digest. Every failure gives false, so a caller cannot tell a wrong signature from a
// failed API call.
bool VerifyP256Signature(std::span<const unsigned char> publicKeyInfo,
                         std::span<const unsigned char> signature,
                         std::span<const std::string_view> message) {
  // The API imports the coordinates alone, so the head is checked here.
  if (publicKeyInfo.size() != kP256PublicKeyInfoSize || signature.size() != kP256SignatureSize ||
      std::memcmp(publicKeyInfo.data(), kP256PublicKeyInfoHead, sizeof kP256PublicKeyInfoHead) !=
          0) {
    return false;
  }
  // The blob is the header followed by X and Y, 32 bytes each; cbKey is the length of one
  // coordinate, not of both. The 64 bytes are taken from just after the fixed head, so
  // kP256PublicKeyInfoSize must cover the head plus 64.
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
  BCRYPT_ECCKEY_BLOB head{};
  head.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  head.cbKey = 32;
  std::memcpy(blob.data(), &head, sizeof head);
  std::memcpy(blob.data() + sizeof head, publicKeyInfo.data() + sizeof kP256PublicKeyInfoHead, 64);

  TAlgorithm ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  TKey key;
  if (ecdsa.Get() == nullptr ||
      !Succeeded(BCryptImportKeyPair(ecdsa.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Out(),
                                     blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return false;
  }
  unsigned char digest[32];
  if (!Sha256(message, digest)) return false;
  // The API wants a pointer to non-const bytes, so it gets a copy. The signature goes in as r and
  // s side by side, without DER.
  std::vector<unsigned char> copy(signature.begin(), signature.end());
  return BCryptVerifySignature(key.Get(), nullptr, digest, sizeof digest, copy.data(),
                               static_cast<ULONG>(copy.size()), 0) == 0;
}

}  // namespace vornak::crypto
