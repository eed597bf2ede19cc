// The settings file "vornakupd.ini" in the program's folder: the protection choice kept from one
// run to the next ([CONFIG] FETISH) and the map data server's address ([CONFIG] SERVER).
// Callers pass the file's full path (the program's folder + kSettingsFileName).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "update/run/own_files.h"  // kSettingsFileName

namespace vornak {

inline constexpr const char* kSettingsSection = "CONFIG";
inline constexpr const char* kProtectKey = "FETISH";
inline constexpr const char* kServerKey = "SERVER";
// Signed update lists: the publisher's public key for a self-hosted server, and the highest
// sequence number of a signed list applied in this add-on folder.
inline constexpr const char* kListKeyKey = "LISTKEY";
inline constexpr const char* kListSequenceKey = "LISTSEQ";
// How many transfers a pass may run at once (update/run/fetch_ahead.h).
inline constexpr const char* kConnectionsKey = "CONNECTIONS";
inline constexpr unsigned kMaxConnections = 16;
// The cap on the bytes a second that all transfers of a pass take together, as curl's
// --limit-rate writes it (platform/text/rate_text.h); 0: none.
inline constexpr const char* kLimitRateKey = "LIMITRATE";
// The proxy: "none", or a proxy address that overrides http_proxy and https_proxy.
inline constexpr const char* kProxyKey = "PROXY";

// A settings write that failed; what() is "Unable to write to " + the file's path.
class ESettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stored protection choice: FETISH read as an integer, any value other than 0 true. A missing
// file, section or key, an empty text or a text that is no integer gives false.
bool LoadSettings(const std::string& iniPath);

// Stores the protection choice as "1" or "0", creating the file when needed and keeping the rest
// of it. Throws ESettingsError when the file cannot be written.
void SaveSettings(const std::string& iniPath, bool protect);

// The stored server base address, or empty text when there is none.
std::string LoadServerSetting(const std::string& iniPath);

// The stored number of transfers at once ([CONFIG] CONNECTIONS): a stored integer from 1 to
// kMaxConnections, or nothing when the key is missing or holds anything else.
std::optional<unsigned> LoadConnectionsSetting(const std::string& iniPath);

// The stored bandwidth cap ([CONFIG] LIMITRATE) in bytes a second, or nothing when the key is
// missing or holds anything that is not a rate (the pass then takes no cap, as without the key).
std::optional<std::uint64_t> LoadLimitRateSetting(const std::string& iniPath);

// The stored proxy setting ([CONFIG] PROXY), or empty text when there is none.
std::string LoadProxySetting(const std::string& iniPath);

// The stored public key text ([CONFIG] LISTKEY), or empty text when there is none.
std::string LoadListKeySetting(const std::string& iniPath);

// The stored sequence number ([CONFIG] LISTSEQ): decimal digits up to 2^63 - 1; 0 when the key
// is missing or holds anything else.
std::uint64_t LoadListSequence(const std::string& iniPath);

// Stores the sequence number, keeping the rest of the file. Throws ESettingsError.
void SaveListSequence(const std::string& iniPath, std::uint64_t sequence);

// A stored integer: optional "+" or "-", then decimal digits, or hexadecimal digits after "$",
// "0x" or "0X". Decimal must fit a signed 32-bit integer, hexadecimal at most 32 bits (taken as
// the bit pattern, so "$FFFFFFFF" is -1). Anything else, surrounding blanks included, is no
// integer.
std::optional<int> ParseStoredInteger(std::string_view text);

}  // namespace vornak
