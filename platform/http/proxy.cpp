/*
 * Decides which proxy, if any, a transfer goes through, and turns the text of each kind of setting
 * into the values that decision reads. The three setting readers split their text and hand each
 * proxy address to ParseProxy, which also builds the Basic credential through Base64. They share
 * no state: each returns a fresh TProxies, and For only reads it. An address that does not parse
 * becomes an empty optional instead of an exception, and For treats an empty optional as a direct
 * connection.
 */
#include "platform/http/proxy.h"

#include <asio/ip/address.hpp>
#include <cstdlib>
#include <functional>

#include "platform/text/ascii.h"

namespace vornak::http {
namespace {

// An escape is decoded only when two hex digits follow the percent sign, so "%40" gives 4 * 16 + 0
// = 64, an "@". A malformed or cut escape such as "%4" at the end is kept as written.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && AsciiHexValue(text[i + 1]) >= 0 &&
        AsciiHexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(AsciiHexValue(text[i + 1]) * 16 + AsciiHexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The character before the suffix must be a dot: "example.com" covers "a.example.com" but not
// "badexample.com". An entry that is empty, or just ".", matches nothing; without that check it
// would be a suffix of every name.
bool HostMatches(const std::string& host, std::string_view entry) {
  if (entry.starts_with(".")) entry.remove_prefix(1);
  if (entry.empty()) return false;
  const std::string name = AsciiLower(host);
  const std::string wanted = AsciiLower(entry);
  if (name == wanted) return true;
  return name.size() > wanted.size() && name.ends_with(wanted) &&
         name[name.size() - wanted.size() - 1] == '.';
}

// Whether `text` matches `pattern`, in which "*" stands for any run of characters; ASCII letter
// case is ignored.
bool WildcardMatches(std::string_view pattern, std::string_view text) {
  // Greedy matching with one point to fall back to: `star` is the latest "*" in the pattern and
  // `resume` is where the text after its run begins. For "*.a" against "x.b.a", the first dot
  // matches but "a" fails on "b", so the run grows until the second dot fits.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && AsciiLowerChar(pattern[p]) == AsciiLowerChar(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The latest "*" takes one more character and the rest of the pattern is tried again.
      // Earlier stars need no retry, since the latest one can absorb whatever they would have.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// No name is looked up here: apart from "localhost", only a literal address can count as loopback.
bool IsLoopback(const std::string& host) {
  if (AsciiIEquals(host, "localhost")) return true;
  asio::error_code notLiteral;
  const asio::ip::address address = asio::ip::make_address(host, notLiteral);
  return !notLiteral && address.is_loopback();
}

// The entries of a list separated by any of `separators`, trimmed, empty ones left out.
std::vector<std::string_view> Entries(std::string_view text, std::string_view separators) {
  // The entries are views into `text`, so the caller's string must outlive them.
  std::vector<std::string_view> entries;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(separators);
    const std::string_view entry = Trimmed(text.substr(0, end));
    if (!entry.empty()) entries.push_back(entry);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return entries;
}

}  // namespace

// The result points into this object, so it is valid only while the TProxies lives and its proxy
// is not replaced. The exceptions are tried in turn, and the first that applies gives null,
// meaning a direct connection.
const TProxy* TProxies::For(const TAddress& target) const {
  const std::optional<TProxy>& proxy = target.secure ? https : http;
  if (!proxy) return nullptr;
  const std::string host = target.LookupName();
  for (const std::string& raw : direct) {
    std::string_view entry = raw;
    if (entry == "*") return nullptr;
    // An entry's port, when it names one, must be the target's too. An IPv6 address is written
    // in brackets when it carries a port.
    std::string_view name = entry;
    if (!entry.empty() && entry.front() == '[') {
      const std::size_t close = entry.find(']');
      if (close == std::string_view::npos) continue;
      // For "[::1]:8080" the name is "::1" and the rest is ":8080". Without a port the rest is
      // empty and the entry holds for every port.
      name = entry.substr(1, close - 1);
      const std::string_view rest = entry.substr(close + 1);
      if (rest.starts_with(":") && rest.substr(1) != std::to_string(target.port)) continue;
    } else if (const std::size_t colon = entry.rfind(':');
               colon != std::string_view::npos && entry.find(':') == colon) {
      // Only a single colon marks a port. An IPv6 address without brackets has several, so it
      // stays whole as the name.
      name = entry.substr(0, colon);
      if (entry.substr(colon + 1) != std::to_string(target.port)) continue;
    }
    if (HostMatches(host, name)) return nullptr;
  }
  if (directLoopback && IsLoopback(host)) return nullptr;
  std::string hostAndPort = host;
  hostAndPort.append(":").append(std::to_string(target.port));
  for (const std::string& pattern : bypass) {
    if (pattern == "<local>") {
      // An IPv6 literal has no dot either, so the host must also fail to parse as an address
      // before it counts as a local name.
      asio::error_code notLiteral;
      asio::ip::make_address(host, notLiteral);
      if (notLiteral && host.find('.') == std::string::npos) return nullptr;
    } else if (WildcardMatches(pattern, host) || WildcardMatches(pattern, hostAndPort)) {
      return nullptr;
    }
  }
  return &*proxy;
}

std::optional<TProxy> ParseProxy(std::string_view text, unsigned defaultPort) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  // A proxy is itself spoken to over plain http, so any other scheme gives nothing.
  if (const std::size_t mark = text.find("://"); mark != std::string_view::npos) {
    if (!AsciiIEquals(text.substr(0, mark), "http")) return std::nullopt;
    text.remove_prefix(mark + 3);
  }
  while (text.ends_with("/")) text.remove_suffix(1);
  TProxy proxy;
  // The last "@" ends the credentials and the first ":" in them ends the user, so a password may
  // hold both characters unescaped: "u:p:x@y@host" gives user "u" and password "p:x@y". Decoding
  // comes after the split, so an escaped ":" in the user does not move the boundary.
  if (const std::size_t at = text.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = text.substr(0, at);
    text.remove_prefix(at + 1);
    const std::size_t colon = credentials.find(':');
    const std::string user = PercentDecoded(credentials.substr(0, colon));
    const std::string password = colon == std::string_view::npos
                                     ? std::string()
                                     : PercentDecoded(credentials.substr(colon + 1));
    proxy.authorization = "Basic " + Base64(user + ":" + password);
  }
  // Without a port of its own, a proxy listens on the default port (1080 for the variables and
  // the program's setting, as other clients assume; 80 for the system setting, as Windows does).
  bool hasPort = text.find(':') != std::string_view::npos;
  // The colons inside a bracketed IPv6 address are not a port mark; only one right after the "]"
  // is.
  if (text.starts_with("[")) {
    const std::size_t close = text.find(']');
    hasPort = close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == ':';
  }
  try {
    std::string address = "http://";
    address.append(text);
    if (!hasPort) address.append(":").append(std::to_string(defaultPort));
    proxy.address = ParseAddress(address.append("/"));
  } catch (const EHttpError&) {
    return std::nullopt;
  }
  return proxy;
}

TProxies ProxiesFromVariables(const std::function<std::optional<std::string>(const char*)>& get) {
  auto either = [&](const char* lower, const char* upper) -> std::optional<std::string> {
    // A lower-case variable that is set but empty does not hide the upper-case one.
    if (std::optional<std::string> value = get(lower); value && !value->empty()) return value;
    return get(upper);
  };
  TProxies proxies;
  if (const std::optional<std::string> value = either("http_proxy", "HTTP_PROXY")) {
    proxies.http = ParseProxy(*value);
  }
  if (const std::optional<std::string> value = either("https_proxy", "HTTPS_PROXY")) {
    proxies.https = ParseProxy(*value);
  }
  if (const std::optional<std::string> value = either("no_proxy", "NO_PROXY")) {
    std::string_view rest = *value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view entry = Trimmed(rest.substr(0, comma));
      if (!entry.empty()) proxies.direct.emplace_back(entry);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return proxies;
}

TProxies ProxiesFromEnvironment() {
  return ProxiesFromVariables([](const char* name) -> std::optional<std::string> {
    // The text is copied at once, because the environment owns what getenv returns.
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
  });
}

TProxies ProxiesFromSystemSetting(std::string_view server, std::string_view bypass) {
  TProxies proxies;
  std::optional<TProxy> every;
  // These record that a scheme was named, even when its address did not parse. With
  // "http=;host:81", http stays without a proxy and only https gets host:81. They also make the
  // first entry for a scheme win over later ones.
  bool httpNamed = false;
  bool httpsNamed = false;
  for (const std::string_view entry : Entries(server, "; \t")) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!every) every = ParseProxy(entry, 80);
      continue;
    }
    const std::string_view scheme = Trimmed(entry.substr(0, equals));
    const std::string_view address = Trimmed(entry.substr(equals + 1));
    if (AsciiIEquals(scheme, "http") && !httpNamed) {
      httpNamed = true;
      proxies.http = ParseProxy(address, 80);
    } else if (AsciiIEquals(scheme, "https") && !httpsNamed) {
      httpsNamed = true;
      proxies.https = ParseProxy(address, 80);
    }
  }
  // One address without a scheme serves every scheme the list does not name.
  if (every) {
    if (!httpNamed) proxies.http = every;
    if (!httpsNamed) proxies.https = every;
  }
  proxies.directLoopback = true;
  for (const std::string_view entry : Entries(bypass, "; \t")) {
    if (AsciiIEquals(entry, "<-loopback>")) {
      proxies.directLoopback = false;
    } else if (AsciiIEquals(entry, "<local>")) {
      // Stored in this one spelling because For compares it exactly, while the setting may use any
      // letter case.
      proxies.bypass.emplace_back("<local>");
    } else {
      proxies.bypass.emplace_back(entry);
    }
  }
  return proxies;
}

std::optional<TProxies> ProxiesFromSetting(std::string_view text) {
  text = Trimmed(text);
  // An engaged but empty TProxies means "use no proxy", which the caller can tell apart from the
  // nullopt of a text that is not usable.
  if (AsciiIEquals(text, "none")) return TProxies{};
  std::optional<TProxy> proxy = ParseProxy(text);
  if (!proxy) return std::nullopt;
  TProxies proxies;
  // The direct and bypass lists stay empty and directLoopback stays false, so even loopback hosts
  // go through this proxy.
  proxies.http = proxy;
  proxies.https = proxy;
  return proxies;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes becomes four characters, so 4 bytes need (4 + 2) / 3 * 4 =
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts keep bytes of 0x80 and above from being sign-extended into the other bits of the
    // group.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
    // One or two bytes are left and the missing ones count as zero bits. "a:" gives the digits
    // "YTo" and one "="; a single byte gives two digits and "==".
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += left == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace vornak::http
