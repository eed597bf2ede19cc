// The text form of a Wine registry hive (a prefix's system.reg), read as a plain function over
// the file's bytes: no file access here, so it can be tested with tables and fuzzed. Used where
// there is no Windows registry to ask.
//
// What is read:
// - Key sections "[path] stamp" in file order; the path is relative to the hive's root with "\"
//   between names. Lines "#time=", "#link", "#arch=", "#class=" and ";" comments are skipped.
// - Values "@=..." (the default value, name "") and "\"name\"=...": "\"text\"" (REG_SZ),
//   "str:\"...\"" and "str(N):\"...\"" (type N, e.g. 2 = REG_EXPAND_SZ), "dword:XXXXXXXX" and
//   "hex:" / "hex(N):" byte lists, which may continue over lines ending in "\". A deleted value
//   ("=-") and a malformed line are skipped; so is a value before the first section.
// - Quoted texts and key paths decode the file's escapes: "\\" "\"" and any other "\c" give c;
//   "\a" "\b" "\e" "\f" "\n" "\r" "\t" "\v" their control characters; "\ooo" (up to three octal
//   digits) and "\xHHHH" (up to four hexadecimal digits) give that UTF-16 code unit. Text is
//   produced in UTF-8, this system's code page: code units become UTF-8 (a surrogate pair one
//   four-byte sequence, a lone surrogate U+FFFD), and bytes of the file above 0x7F are kept as
//   they are (the file is UTF-8 too).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::registry {

// Windows value type codes.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;

struct TRegValue {
  std::string name;  // "" for the key's default value
  std::uint32_t type = 0;
  // Quoted texts and hex(1), hex(2), hex(7) data (UTF-16LE in the file): the text in UTF-8, a
  // terminating NUL dropped. Other types: the bytes as stored (dword: four bytes, low first).
  std::string data;
};

struct TRegKey {
  std::string path;  // escapes decoded, e.g. "Software\Microsoft\Windows"
  std::vector<TRegValue> values;
};

// Every well-formed key section of the hive, in file order.
std::vector<TRegKey> ParseRegFile(std::string_view bytes);

}  // namespace vornak::registry
