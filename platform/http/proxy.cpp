#include "platform/http/proxy.h"

#include <functional>

#include "platform/text/ascii.h"

namespace vornak::http {
namespace {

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

bool HostMatches(const std::string& host, std::string_view entry) {
  if (entry.starts_with(".")) entry.remove_prefix(1);
  if (entry.empty()) return false;
  const std::string name = AsciiLower(host);
  const std::string wanted = AsciiLower(entry);
  if (name == wanted) return true;
  return name.size() > wanted.size() && name.ends_with(wanted) &&
         name[name.size() - wanted.size() - 1] == '.';
}

}  // namespace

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
      name = entry.substr(1, close - 1);
      const std::string_view rest = entry.substr(close + 1);
      if (rest.starts_with(":") && rest.substr(1) != std::to_string(target.port)) continue;
    } else if (const std::size_t colon = entry.rfind(':');
               colon != std::string_view::npos && entry.find(':') == colon) {
      name = entry.substr(0, colon);
      if (entry.substr(colon + 1) != std::to_string(target.port)) continue;
    }
    if (HostMatches(host, name)) return nullptr;
  }
  return &*proxy;
}

std::optional<TProxy> ParseProxy(std::string_view text) {
  text = Trimmed(text);
  if (text.empty()) return std::nullopt;
  if (const std::size_t mark = text.find("://"); mark != std::string_view::npos) {
    if (!AsciiIEquals(text.substr(0, mark), "http")) return std::nullopt;
    text.remove_prefix(mark + 3);
  }
  while (text.ends_with("/")) text.remove_suffix(1);
  TProxy proxy;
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
  // Without a port of its own, a proxy listens on 1080, as other clients assume.
  bool hasPort = text.find(':') != std::string_view::npos;
  if (text.starts_with("[")) {
    const std::size_t close = text.find(']');
    hasPort = close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == ':';
  }
  try {
    proxy.address = ParseAddress("http://" + std::string(text) + (hasPort ? "" : ":1080") + "/");
  } catch (const EHttpError&) {
    return std::nullopt;
  }
  return proxy;
}

TProxies ProxiesFromVariables(const std::function<std::optional<std::string>(const char*)>& get) {
  auto either = [&](const char* lower, const char* upper) -> std::optional<std::string> {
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

std::optional<TProxies> ProxiesFromSetting(std::string_view text) {
  text = Trimmed(text);
  if (AsciiIEquals(text, "none")) return TProxies{};
  std::optional<TProxy> proxy = ParseProxy(text);
  if (!proxy) return std::nullopt;
  TProxies proxies;
  proxies.http = proxy;
  proxies.https = proxy;
  return proxies;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (const std::size_t left = bytes.size() - i; left > 0) {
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
