// Checking an ECDSA signature (curve P-256, hash SHA-256) with the system's cryptography library.
// This is the one scheme OpenSSL and Windows' own API both verify. Not for signing (signing.h,
// the publisher's side) and not for any file format (update/signature/list_signature.h).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vornak::crypto {

// A P-256 public key as a DER SubjectPublicKeyInfo with the uncompressed point: always 91 bytes.
inline constexpr std::size_t kP256PublicKeyInfoSize = 91;
// Every such key starts with these bytes (the algorithm and curve identifiers, the bit string's
// head and the 04 of an uncompressed point); the two 32-byte coordinates follow.
inline constexpr unsigned char kP256PublicKeyInfoHead[27] = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
    0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
static_assert(sizeof kP256PublicKeyInfoHead + 64 == kP256PublicKeyInfoSize);
// A signature as the two 32-byte big-endian integers r and s, one after the other.
inline constexpr std::size_t kP256SignatureSize = 64;

// True when `signature` is a valid signature by `publicKeyInfo` over the pieces of `message` taken
// one after the other. False for a wrong signature and for any key or signature the library does
// not accept (wrong size, not a P-256 point, r or s out of range). Any thread.
bool VerifyP256Signature(std::span<const unsigned char> publicKeyInfo,
                         std::span<const unsigned char> signature,
                         std::span<const std::string_view> message);

}  // namespace vornak::crypto
