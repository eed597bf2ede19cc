// Keys and signatures made through OpenSSL's library, checked by the openssl command line (a
// separate program reading the standard encodings), and the verifier's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/signature.h"
#include "platform/crypto/signing.h"
#include "tests/support/scratch_files.h"

namespace vornak::crypto {
namespace {

// The curve's order n: r and s must lie in 1..n-1.
constexpr unsigned char kOrder[32] = {
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xbc, 0xe6, 0xfa, 0xad, 0xa7, 0x17, 0x9e, 0x84, 0xf3, 0xb9, 0xca, 0xc2, 0xfc, 0x63, 0x25, 0x51};

std::string OutputOf(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  ::pclose(pipe);
  return output;
}

std::string Bytes(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The DER form of r and s that the openssl command line reads.
std::string DerSignature(const std::vector<unsigned char>& signature) {
  std::string body;
  for (std::size_t half = 0; half < 2; ++half) {
    std::string value(signature.begin() + half * 32, signature.begin() + half * 32 + 32);
    while (value.size() > 1 && value[0] == '\0' && (value[1] & 0x80) == 0) value.erase(0, 1);
    if (value[0] & 0x80) value.insert(0, 1, '\0');
    body += '\x02';
    body += static_cast<char>(value.size());
    body += value;
  }
  return std::string("\x30", 1) + static_cast<char>(body.size()) + body;
}

TEST(Signing, PublicKeyIsTheOneTheCommandLineDerives) {
  test::TScratchDir dir;
  const TPrivateKeyText key = MakeP256PrivateKey();
  EXPECT_EQ(key.Text().rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
  test::WriteBytes(dir / "key.pem", key.Text());
  const std::string derived =
      OutputOf("openssl pkey -in '" + (dir / "key.pem") + "' -pubout -outform DER");
  EXPECT_EQ(Bytes(P256PublicKeyInfo(key)), derived);
  EXPECT_EQ(derived.size(), kP256PublicKeyInfoSize);
  // Two keys made one after the other differ.
  EXPECT_NE(P256PublicKeyInfo(MakeP256PrivateKey()), P256PublicKeyInfo(key));
}

TEST(Signing, SignaturesTheCommandLineAcceptsAndTheVerifierChecks) {
  test::TScratchDir dir;
  const TPrivateKeyText key = MakeP256PrivateKey();
  const TPrivateKeyText other = MakeP256PrivateKey();
  const std::vector<unsigned char> publicKey = P256PublicKeyInfo(key);
  const std::array<std::string_view, 2> pieces{"header\n\n", "<Files/>\r\n"};
  const std::vector<unsigned char> signature = SignP256(key, pieces);
  ASSERT_EQ(signature.size(), kP256SignatureSize);

  test::WriteBytes(dir / "pub.der", Bytes(publicKey));
  test::WriteBytes(dir / "message", "header\n\n<Files/>\r\n");
  test::WriteBytes(dir / "sig.der", DerSignature(signature));
  EXPECT_EQ(OutputOf("openssl dgst -sha256 -keyform DER -verify '" + (dir / "pub.der") +
                     "' -signature '" + (dir / "sig.der") + "' '" + (dir / "message") + "' 2>&1"),
            "Verified OK\n");

  struct Case {
    std::string_view name;
    std::vector<std::string_view> message;
    std::vector<unsigned char> key;
    bool valid;
  };
  const Case cases[] = {
      {"as signed", {"header\n\n", "<Files/>\r\n"}, publicKey, true},
      {"the same bytes in other pieces", {"head", "er\n\n<Files/>", "\r\n"}, publicKey, true},
      {"one byte changed", {"header\n\n", "<Files/>\n\n"}, publicKey, false},
      {"one byte more", {"header\n\n", "<Files/>\r\n", " "}, publicKey, false},
      {"another key", {"header\n\n", "<Files/>\r\n"}, P256PublicKeyInfo(other), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerifyP256Signature(c.key, signature, c.message), c.valid);
  }
}

TEST(Verify, RefusesKeysAndSignaturesOutOfShape) {
  const TPrivateKeyText key = MakeP256PrivateKey();
  const std::vector<unsigned char> publicKey = P256PublicKeyInfo(key);
  const std::array<std::string_view, 1> message{"list"};
  const std::vector<unsigned char> good = SignP256(key, message);
  ASSERT_TRUE(VerifyP256Signature(publicKey, good, message));

  std::vector<unsigned char> offCurve = publicKey;
  offCurve[40] ^= 0x01;  // a coordinate of the point
  std::vector<unsigned char> rZero = good;
  std::fill(rZero.begin(), rZero.begin() + 32, 0);
  std::vector<unsigned char> sIsOrder = good;
  std::copy(std::begin(kOrder), std::end(kOrder), sIsOrder.begin() + 32);
  std::vector<unsigned char> longer = good;
  longer.push_back(0);
  struct Case {
    std::string_view name;
    std::vector<unsigned char> key;
    std::vector<unsigned char> signature;
  };
  const Case cases[] = {
      {"point not on the curve", offCurve, good},
      {"key cut short", std::vector<unsigned char>(publicKey.begin(), publicKey.end() - 1), good},
      {"no key", {}, good},
      {"r zero", publicKey, rZero},
      {"s the curve's order", publicKey, sIsOrder},
      {"signature of 65 bytes", publicKey, longer},
      {"signature cut short", publicKey, std::vector<unsigned char>(good.begin(), good.end() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(VerifyP256Signature(c.key, c.signature, message));
  }
}

TEST(Signing, OnlyP256PrivateKeys) {
  test::TScratchDir dir;
  const std::string p384 =
      OutputOf("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 2>/dev/null");
  const std::string ed25519 = OutputOf("openssl genpkey -algorithm ED25519 2>/dev/null");
  ASSERT_EQ(p384.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  ASSERT_EQ(ed25519.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  const std::array<std::string_view, 1> message{"list"};
  for (const std::string& text : {p384, ed25519, std::string("not a key")}) {
    const TPrivateKeyText key(text);
    EXPECT_THROW(P256PublicKeyInfo(key), ESigningError);
    EXPECT_THROW(SignP256(key, message), ESigningError);
  }
}

}  // namespace
}  // namespace vornak::crypto
