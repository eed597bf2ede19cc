// The addresses a transfer visits: parsing an http address, following a Location value to the
// next address, and the exact request bytes sent for an address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/http_error.h"

namespace vornak::http {

inline constexpr const char* kAcceptValue =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
inline constexpr const char* kAgentValue = "Mozilla/4.0 (compatible; ICS)";
inline constexpr const char* kDowngradeText = "Relocation from https to http refused";

struct TAddress {
  bool secure = false;  // https: the connection goes through TLS
  std::string host;     // as written; an IPv6 literal keeps its brackets
  std::uint16_t port = 80;
  std::string path;  // the text from the first "/" after the host on, "/" when there is none

  // The name to look up: the host without the brackets of an IPv6 literal.
  std::string LookupName() const;
  // The Host field's value: the host, then ":" and the port only when the port is not the
  // scheme's own (80 for http, 443 for https).
  std::string HostField() const;

  bool operator==(const TAddress&) const = default;
};

// Parses "http://host[:port][/path]" or "https://..." (scheme in any letter case; without
// "scheme://" the text is taken as an http host and path). Another scheme fails with
// 'Protocol "<scheme>" not implemented', the scheme in lower case; an empty host, a port that is
// not 1 to 65535, or CR, LF or NUL anywhere (they would change the request's framing) fail with
// "Invalid URL".
TAddress ParseAddress(std::string_view address);

// The address a Location value leads to from `current`: a value beginning with "/" keeps host and
// port and replaces the path; "scheme://..." is parsed as a whole address (so only http and https
// succeed, and from an https address only https: a relocation down to http fails with
// kDowngradeText); anything else is appended to the current path up to and including its last
// "/".
TAddress Relocate(const TAddress& current, std::string_view location);

// The request for an address, byte for byte: the GET line, Accept, User-Agent, Host, blank line;
// with `keepAlive`, "Connection: keep-alive" before the blank line, and after it `extraFields`
// (whole header lines, each ending with CR LF).
// `absolute`: the request line names the whole address ("http://host[:port]/path"), as a proxy
// is asked.
std::string BuildRequest(const TAddress& address, bool keepAlive = false,
                         std::string_view extraFields = {}, bool absolute = false);

// The text 'Protocol "<scheme>" not implemented'.
std::string ProtocolNotImplementedText(std::string_view scheme);

}  // namespace vornak::http
