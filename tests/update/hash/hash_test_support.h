// Helpers for the hash tests: RFC 1321's suite, seeded content, and OpenSSL's MD5 (through EVP) as
// the independent oracle the digests are compared with. Scratch folders and file writing are
// tests/support's.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::hash_test {

struct DigestCase {
  std::string_view message;
  std::string_view digest;
};

// The test suite of RFC 1321, appendix A.5.
inline constexpr DigestCase RfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Bytes from a fixed seed: the same content on every run and every machine.
inline std::string SeededBytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Streams MD5 through OpenSSL's EVP interface; feed with Update, read with HexDigest.
class OpenSSLMD5 {
 public:
  OpenSSLMD5() : FMd(EVP_MD_fetch(nullptr, "MD5", nullptr)), FCtx(EVP_MD_CTX_new()) {
    if (FMd == nullptr || FCtx == nullptr || EVP_DigestInit_ex(FCtx, FMd, nullptr) != 1) {
      throw std::runtime_error("OpenSSL MD5 is not available");
    }
  }
  ~OpenSSLMD5() {
    EVP_MD_CTX_free(FCtx);
    EVP_MD_free(FMd);
  }
  OpenSSLMD5(const OpenSSLMD5&) = delete;
  OpenSSLMD5& operator=(const OpenSSLMD5&) = delete;

  void Update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(FCtx, data, size) != 1) throw std::runtime_error("EVP_DigestUpdate");
  }
  std::string HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(FCtx, digest, &length) != 1) throw std::runtime_error("EVP_Final");
    // Formatted here, not with HexText, so the oracle shares no code with what it checks.
    std::string text;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
      std::snprintf(pair, sizeof pair, "%02x", digest[i]);
      text += pair;
    }
    return text;
  }

 private:
  EVP_MD* FMd;
  EVP_MD_CTX* FCtx;
};

inline std::string OpenSSLDigest(std::string_view bytes) {
  OpenSSLMD5 md5;
  md5.Update(bytes.data(), bytes.size());
  return md5.HexDigest();
}

// OpenSSL's digest of Count bytes of a file from byte Start (to the end when Count is
// negative), read in 1 MiB pieces so that multi-GiB files need little memory.
inline std::string OpenSSLFileDigest(const std::string& path, std::uint64_t start = 0,
                                     std::int64_t count = -1) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  in.seekg(static_cast<std::streamoff>(start));
  OpenSSLMD5 md5;
  std::vector<char> piece(1 << 20);
  std::uint64_t left = count < 0 ? UINT64_MAX : static_cast<std::uint64_t>(count);
  while (left > 0 && in) {
    in.read(piece.data(),
            static_cast<std::streamsize>(std::min<std::uint64_t>(left, piece.size())));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    md5.Update(piece.data(), got);
    left -= got;
  }
  return md5.HexDigest();
}

}  // namespace vornak::hash_test
