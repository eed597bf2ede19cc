/*
 * Reads and writes single keys of the [CONFIG] section, keeping no copy between calls. Loads turn
 * missing or malformed text into a default or nothing, while saves turn a failed write into
 * ESettingsError. ParseStoredInteger is the strict reader behind FETISH and CONNECTIONS; LISTSEQ
 * has its own loop because its range exceeds an int.
 */
#include "app/settings.h"

#include <cstdint>
#include <exception>

#include "platform/ini/ini_file.h"
#include "platform/text/ascii.h"
#include "platform/text/rate_text.h"

namespace vornak {

std::optional<int> ParseStoredInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    // The sign is taken before the base prefix, so "-$10" is -16.
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // A lone "-", "$" or "0x" has nothing left by now.
  if (text.empty()) return std::nullopt;

  // Decimal: up to 2^31 (the magnitude of the smallest int); hexadecimal: any 32-bit pattern.
  const std::uint64_t limit = base == 10 ? (negative ? 0x80000000u : 0x7FFFFFFFu) : 0xFFFFFFFFu;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    const int digit = AsciiHexValue(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Checking after each digit keeps the magnitude within 32 bits, so the next multiplication
    // cannot overflow 64 bits however long the text is.
    if (magnitude > limit) return std::nullopt;
  }
  auto bits = static_cast<std::uint32_t>(magnitude);
  // Negated as unsigned, where wrapping is defined: for "-2147483648" the pattern 0x80000000 maps
  // to itself and becomes the smallest int.
  if (negative) bits = 0u - bits;
  return static_cast<int>(bits);
}

bool LoadSettings(const std::string& iniPath) {
  const std::string stored = ini::ReadIniString(iniPath, kSettingsSection, kProtectKey, "");
  const std::optional<int> value = ParseStoredInteger(stored);
  return value.has_value() && *value != 0;
}

void SaveSettings(const std::string& iniPath, bool protect) {
  try {
    ini::WriteIniString(iniPath, kSettingsSection, kProtectKey, protect ? "1" : "0");
  } catch (const std::exception&) {
    throw ESettingsError("Unable to write to " + iniPath);
  }
}

std::string LoadServerSetting(const std::string& iniPath) {
  return ini::ReadIniString(iniPath, kSettingsSection, kServerKey, "");
}

std::optional<unsigned> LoadConnectionsSetting(const std::string& iniPath) {
  const std::optional<int> stored =
      ParseStoredInteger(ini::ReadIniString(iniPath, kSettingsSection, kConnectionsKey, ""));
  // The range is tested while still signed, so a negative number cannot turn into a huge unsigned
  // one. "17" gives nothing rather than being lowered to 16.
  if (!stored || *stored < 1 || *stored > static_cast<int>(kMaxConnections)) return std::nullopt;
  return static_cast<unsigned>(*stored);
}

std::optional<std::uint64_t> LoadLimitRateSetting(const std::string& iniPath) {
  return ParseRateText(ini::ReadIniString(iniPath, kSettingsSection, kLimitRateKey, ""));
}

std::string LoadProxySetting(const std::string& iniPath) {
  return ini::ReadIniString(iniPath, kSettingsSection, kProxyKey, "");
}

std::string LoadListKeySetting(const std::string& iniPath) {
  return ini::ReadIniString(iniPath, kSettingsSection, kListKeyKey, "");
}

std::uint64_t LoadListSequence(const std::string& iniPath) {
  const std::string stored = ini::ReadIniString(iniPath, kSettingsSection, kListSequenceKey, "");
  // Nineteen digits stay below 2^64, so the loop cannot wrap; the last line then refuses values
  // above 2^63 - 1. Leading zeros count towards the length.
  if (stored.empty() || stored.size() > 19) return 0;
  std::uint64_t value = 0;
  for (const char c : stored) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value > 0x7FFFFFFFFFFFFFFFull ? 0 : value;
}

void SaveListSequence(const std::string& iniPath, std::uint64_t sequence) {
  try {
    ini::WriteIniString(iniPath, kSettingsSection, kListSequenceKey, std::to_string(sequence));
  } catch (const std::exception&) {
    throw ESettingsError("Unable to write to " + iniPath);
  }
}

}  // namespace vornak
