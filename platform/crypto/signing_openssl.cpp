// The publisher's key pair and signatures through OpenSSL's EVP interface.
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <utility>

#include "platform/crypto/openssl_handles.h"
#include "platform/crypto/signature.h"
#include "platform/crypto/signing.h"

namespace vornak::crypto {

namespace {

struct TBioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using TBioPtr = std::unique_ptr<BIO, TBioFree>;

// The BIO reads the text in place without copying it, so privateKey must stay alive and unchanged
// while the BIO is in use. A readable key of another type or curve is refused just like unreadable
// text.
TOpenSslPtr<EVP_PKEY> ReadPrivateKey(const TPrivateKeyText& privateKey) {
  const std::string& text = privateKey.Text();
  TBioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) throw ESigningError("out of memory");
  TOpenSslPtr<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key || !IsP256Key(key.get())) throw ESigningError("not a P-256 private key");
  return key;
}

// The 32-byte big-endian form of one half of a signature.
void PutHalf(const BIGNUM* number, unsigned char* out) {
  // The number is padded with leading zeros to 32 bytes: a value that fits in 31 bytes gets one
  // zero in front, so s still starts at offset 32. A number too large for its half gives -1.
  if (BN_bn2binpad(number, out, static_cast<int>(kP256SignatureSize / 2)) < 0) {
    throw ESigningError("signature value out of range");
  }
}

}  // namespace

// A moved-from string is valid but its content is unspecified, so `other` is emptied explicitly.
TPrivateKeyText::TPrivateKeyText(TPrivateKeyText&& other) noexcept : FText(std::move(other.FText)) {
  other.Wipe();
}

// The old key is wiped before its text is replaced. Without the self-check, moving an object onto
// itself would erase its own key.
TPrivateKeyText& TPrivateKeyText::operator=(TPrivateKeyText&& other) noexcept {
  if (this != &other) {
    Wipe();
    FText = std::move(other.FText);
    other.Wipe();
  }
  return *this;
}

TPrivateKeyText::~TPrivateKeyText() {
  Wipe();
}

// OPENSSL_cleanse is not optimised away as a plain memset before release may be. It has to run
// before clear(), which sets the size to zero.
void TPrivateKeyText::Wipe() noexcept {
  if (!FText.empty()) OPENSSL_cleanse(FText.data(), FText.size());
  FText.clear();
}

// Generates the key, writes it as PEM into a memory BIO and copies the text out. The null cipher
// leaves the PEM unencrypted.
TPrivateKeyText MakeP256PrivateKey() {
  TOpenSslPtr<EVP_PKEY> key(EVP_EC_gen("P-256"));
  if (!key) throw ESigningError("key generation failed");
  TBioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                            nullptr) != 1) {
    throw ESigningError("key encoding failed");
  }
  char* data = nullptr;
  // `data` points into the BIO's own buffer, so it must not be freed and is valid only while the
  // BIO lives. The text is copied first and the buffer cleansed afterwards, before the BIO is
  // released.
  const long size = BIO_get_mem_data(bio.get(), &data);
  TPrivateKeyText text(std::string(data, static_cast<std::size_t>(size)));
  OPENSSL_cleanse(data, static_cast<std::size_t>(size));
  return text;
}

std::vector<unsigned char> P256PublicKeyInfo(const TPrivateKeyText& privateKey) {
  TOpenSslPtr<EVP_PKEY> key = ReadPrivateKey(privateKey);
  // With a null output i2d_PUBKEY only returns the length, so the size is checked before anything
  // is written into the fixed-size buffer.
  const int size = i2d_PUBKEY(key.get(), nullptr);
  if (size != static_cast<int>(kP256PublicKeyInfoSize)) {
    throw ESigningError("public key encoding failed");
  }
  std::vector<unsigned char> info(kP256PublicKeyInfoSize);
  // i2d_PUBKEY advances the pointer it is given past the bytes written, so it gets a separate one.
  unsigned char* out = info.data();
  if (i2d_PUBKEY(key.get(), &out) != size) throw ESigningError("public key encoding failed");
  return info;
}

// Hashes the pieces with SHA-256 as one continuous message, so where the pieces are divided does
// not affect what is signed. OpenSSL returns a DER signature, which is then unpacked into
// fixed-width r and s.
std::vector<unsigned char> SignP256(const TPrivateKeyText& privateKey,
                                    std::span<const std::string_view> message) {
  TOpenSslPtr<EVP_PKEY> key = ReadPrivateKey(privateKey);
  TOpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    throw ESigningError("signing failed");
  }
  for (const std::string_view piece : message) {
    if (EVP_DigestSignUpdate(context.get(), piece.data(), piece.size()) != 1) {
      throw ESigningError("signing failed");
    }
  }
  std::size_t size = 0;
  // The first call only reports the largest possible size. The second sets `size` to the real
  // length, which can be shorter, so the parsing below uses `size` and not der.size().
  if (EVP_DigestSignFinal(context.get(), nullptr, &size) != 1)
    throw ESigningError("signing failed");
  std::vector<unsigned char> der(size);
  if (EVP_DigestSignFinal(context.get(), der.data(), &size) != 1) {
    throw ESigningError("signing failed");
  }
  const unsigned char* in = der.data();
  TOpenSslPtr<ECDSA_SIG> pair(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(size)));
  if (!pair) throw ESigningError("signing failed");
  std::vector<unsigned char> signature(kP256SignatureSize);
  // The get0 calls return numbers still owned by `pair`, so they are not freed here and `pair`
  // must outlive both copies.
  PutHalf(ECDSA_SIG_get0_r(pair.get()), signature.data());
  PutHalf(ECDSA_SIG_get0_s(pair.get()), signature.data() + kP256SignatureSize / 2);
  return signature;
}

}  // namespace vornak::crypto
