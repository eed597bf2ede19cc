// Fuzzes the signature file that travels beside a signed list, and the checking of it over a
// fixed list under a fixed public key. Checked:
// - reading fails only with the "unreadable" fault, and checking only with a signed-list fault
//   (no other exception, crash or sanitizer report);
// - what reads has a sequence number from 1 to 2^63 - 1 and a 64-byte signature, and writing it
//   out again reads back to the same values; an input with LF line ends and a last LF is the one
//   text for its values, so it comes back byte for byte;
// - the input read as a public key's text is refused with the "key not valid" fault or gives 91
//   bytes that start like every P-256 key; read as base64, it encodes back to itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/signature.h"
#include "update/signature/list_signature.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

constexpr std::string_view kKey =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEaE7gcMhT0L27hRWVXhkGEIfS3cvNWeApbNkj8M5beijS1v6h6n7gh9A1"
    "1oBFQ4i4KfP8eKhTRRxoa3rm8AliIg==";
constexpr std::string_view kList = "<?xml version=\"1.0\"?>\r\n<Files>\r\n</Files>\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornak;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  try {
    const RListSignature signature = ParseListSignature(input);
    if (signature.sequence < 1 || signature.sequence > kMaxListSequence) Fail("sequence range");
    if (signature.signature.size() != crypto::kP256SignatureSize) Fail("signature size");
    const std::string written = FormatListSignature(signature);
    const RListSignature again = ParseListSignature(written);
    if (again.sequence != signature.sequence || again.expires != signature.expires ||
        again.signature != signature.signature) {
      Fail("written form reads back differently");
    }
    if (input.find('\r') == std::string_view::npos && !input.empty() && input.back() == '\n' &&
        written != input) {
      Fail("canonical input not written back byte for byte");
    }
  } catch (const ESignedListError& error) {
    if (error.Fault() != TSignedListFault::Malformed) Fail("reading gave another fault");
  }

  try {
    static const std::vector<unsigned char> key = ParseListPublicKey(kKey);
    CheckSignedList(key, input, kList, 5, 1765800000);
  } catch (const ESignedListError&) {
  }

  try {
    const std::vector<unsigned char> key = ParseListPublicKey(input);
    if (key.size() != crypto::kP256PublicKeyInfoSize ||
        !std::equal(std::begin(crypto::kP256PublicKeyInfoHead),
                    std::end(crypto::kP256PublicKeyInfoHead), key.begin())) {
      Fail("public key of the wrong shape");
    }
  } catch (const ESignedListError& error) {
    if (error.Fault() != TSignedListFault::KeyInvalid) Fail("key reading gave another fault");
  }

  if (const auto bytes = Base64Decode(input)) {
    if (Base64Encode(*bytes) != input) Fail("base64 does not encode back to its text");
  }
  return 0;
}
