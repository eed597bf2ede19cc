// The publisher's side of signed update lists: making a P-256 key pair and signing with it, through
// OpenSSL. Only the publisher's tool uses it (POSIX only); the updater only verifies
// (signature.h).
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornak::crypto {

// A failure of the library or a private key it cannot read; what() says which step failed.
class ESigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A private key as unencrypted PKCS#8 PEM text. The text is wiped when the object goes.
class TPrivateKeyText {
 public:
  TPrivateKeyText() = default;
  explicit TPrivateKeyText(std::string text) : FText(std::move(text)) {}
  TPrivateKeyText(TPrivateKeyText&& other) noexcept;
  TPrivateKeyText& operator=(TPrivateKeyText&& other) noexcept;
  TPrivateKeyText(const TPrivateKeyText&) = delete;
  TPrivateKeyText& operator=(const TPrivateKeyText&) = delete;
  ~TPrivateKeyText();

  const std::string& Text() const { return FText; }

 private:
  void Wipe() noexcept;
  std::string FText;
};

// A fresh P-256 key pair from the library's random source.
TPrivateKeyText MakeP256PrivateKey();

// The public half of a private key, as a DER SubjectPublicKeyInfo (kP256PublicKeyInfoSize bytes).
// Throws ESigningError when the text is no P-256 private key.
std::vector<unsigned char> P256PublicKeyInfo(const TPrivateKeyText& privateKey);

// A signature over the pieces of `message` one after the other, as r and s (kP256SignatureSize
// bytes), for VerifyP256Signature. Throws ESigningError.
std::vector<unsigned char> SignP256(const TPrivateKeyText& privateKey,
                                    std::span<const std::string_view> message);

}  // namespace vornak::crypto
