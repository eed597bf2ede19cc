/*
 * Rewrites names and paths byte by byte into new strings, leaving the input untouched.
 */
#include "update/run/path_text.h"

namespace vornak {

std::string UrlEncodeName(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // Three bytes per input byte is the worst case ("%XX"), so the appends never reallocate.
  encoded.reserve(text.size() * 3);
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ') {
      encoded += '+';
    } else if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
               (byte >= 'a' && byte <= 'z')) {
      encoded += c;
    } else {
      // Everything else, "." "-" "_" "~" included, is escaped: the server expects it so.
      encoded += '%';
      // High half first: "." is 0x2E and becomes "%2E".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string SlashesToBackslashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string BackslashesToSlashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace vornak
