#include "platform/http/address.h"

#include <optional>

#include "platform/text/ascii.h"

namespace vornak::http {
namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The scheme of "scheme://...", or nothing when the text does not start that way.
std::optional<std::string_view> SchemeOf(std::string_view text) {
  const std::size_t mark = text.find("://");
  if (mark == std::string_view::npos || mark == 0 || !IsAsciiLetter(text[0])) return std::nullopt;
  const std::string_view scheme = text.substr(0, mark);
  for (char c : scheme) {
    if (!IsAsciiLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return scheme;
}

[[noreturn]] void InvalidAddress() {
  throw EHttpError(kInvalidAddressText);
}

void RejectFramingBytes(std::string_view text) {
  // The explicit length 3 keeps the NUL in the search set; a plain C string would end before it.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    InvalidAddress();
  }
}

std::uint16_t ParsePort(std::string_view digits, std::uint16_t schemePort) {
  if (digits.empty()) return schemePort;
  if (digits.size() > 5) InvalidAddress();
  unsigned value = 0;
  for (char c : digits) {
    if (!IsDigit(c)) InvalidAddress();
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) InvalidAddress();
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string TAddress::LookupName() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

std::string TAddress::HostField() const {
  if (port == (secure ? 443 : 80)) return host;
  return host + ':' + std::to_string(port);
}

std::string ProtocolNotImplementedText(std::string_view scheme) {
  return "Protocol \"" + AsciiLower(scheme) + "\" not implemented";
}

TAddress ParseAddress(std::string_view address) {
  RejectFramingBytes(address);
  std::string_view rest = address;
  TAddress result;
  if (const std::optional<std::string_view> scheme = SchemeOf(address)) {
    result.secure = AsciiIEquals(*scheme, "https");
    if (!result.secure && !AsciiIEquals(*scheme, "http")) {
      throw EHttpError(ProtocolNotImplementedText(*scheme));
    }
    rest.remove_prefix(scheme->size() + 3);
  }
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  result.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) InvalidAddress();
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') InvalidAddress();
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || host == "[]") InvalidAddress();
  result.host = std::string(host);
  result.port = ParsePort(port, result.secure ? 443 : 80);
  return result;
}

TAddress Relocate(const TAddress& current, std::string_view location) {
  if (!location.empty() && location.front() == '/') {
    RejectFramingBytes(location);
    TAddress next = current;
    next.path = std::string(location);
    return next;
  }
  if (SchemeOf(location)) {
    TAddress next = ParseAddress(location);
    if (current.secure && !next.secure) throw EHttpError(kDowngradeText);
    return next;
  }
  RejectFramingBytes(location);
  TAddress next = current;
  next.path = current.path.substr(0, current.path.rfind('/') + 1);
  next.path.append(location);
  return next;
}

std::string BuildRequest(const TAddress& address, bool keepAlive, std::string_view extraFields,
                         bool absolute) {
  std::string request;
  request.reserve(160 + address.path.size() + 2 * address.host.size());
  request.append("GET ");
  if (absolute) request.append(address.secure ? "https://" : "http://").append(address.HostField());
  request.append(address.path).append(" HTTP/1.0\r\n");
  request.append("Accept: ").append(kAcceptValue).append("\r\n");
  request.append("User-Agent: ").append(kAgentValue).append("\r\n");
  request.append("Host: ").append(address.HostField()).append("\r\n");
  if (keepAlive) request.append("Connection: keep-alive\r\n");
  request.append(extraFields);
  request.append("\r\n");
  return request;
}

}  // namespace vornak::http
