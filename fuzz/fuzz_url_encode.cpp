// Fuzzes the encoding of a file name for the request address. The result may hold only ASCII
// letters and digits, "+" and "%XX" escapes with upper-case hexadecimal digits, so that it can
// never end the request line, add a path segment or a query to it; and it must decode back to
// the name, byte for byte ("+" being the space).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/run/path_text.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

int UpperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::string encoded = vornak::UrlEncodeName(name);

  std::string decoded;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '+') {
      decoded += ' ';
    } else if (IsAlnum(c)) {
      decoded += c;
    } else if (c == '%') {
      if (i + 2 >= encoded.size()) Fail("cut-off escape");
      const int high = UpperHexValue(encoded[i + 1]);
      const int low = UpperHexValue(encoded[i + 2]);
      if (high < 0 || low < 0) Fail("escape without two upper-case hexadecimal digits");
      const char byte = static_cast<char>(high * 16 + low);
      // Letters, digits and the space have their own forms; an escape for one is never needed.
      if (IsAlnum(byte) || byte == ' ') Fail("escaped a byte that is sent as it is");
      decoded += byte;
      i += 2;
    } else {
      Fail("a byte outside [A-Za-z0-9+%]");
    }
  }
  if (decoded != name) Fail("does not decode back to the name");
  return 0;
}
