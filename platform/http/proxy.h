// Proxies: which one a transfer goes through, from the conventional settings (http_proxy,
// https_proxy, no_proxy and their upper-case forms), the text of Windows' system proxy setting,
// or the program's own, and the credentials a proxy address may carry. http goes through a proxy by
// absolute address, https by a tunnel (CONNECT); the client does that (http_client.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/address.h"

namespace vornak::http {

struct TProxy {
  TAddress address;           // the proxy's host and port (http)
  std::string authorization;  // "Basic ..." for a proxy address with a user, else empty
  bool operator==(const TProxy&) const = default;
};

// The proxies a client uses: one for http, one for https, and the hosts reached directly.
struct TProxies {
  std::optional<TProxy> http;
  std::optional<TProxy> https;
  // no_proxy's entries: "*" (every host), a host name (that host and its sub-domains; a leading
  // "." is the same), or an IP address; each optionally with ":port".
  std::vector<std::string> direct;
  // The system setting's bypass list: patterns in which "*" stands for any run of characters,
  // matched in any letter case against the host or "host:port"; "<local>" matches a host name
  // without a dot.
  std::vector<std::string> bypass;
  // Loopback hosts (localhost, 127.0.0.0/8, ::1) reached directly, as the system setting does
  // unless its bypass list holds "<-loopback>".
  bool directLoopback = false;

  // The proxy for a transfer to `target`, or none.
  const TProxy* For(const TAddress& target) const;
};

// A proxy address: "[http://][user[:password]@]host[:port][/]"; the user and password may be
// %-encoded; the port is `defaultPort` when none is given. Nothing for an empty text, another
// scheme, or an address that does not parse.
std::optional<TProxy> ParseProxy(std::string_view text, unsigned defaultPort = 1080);

// The proxies the conventional variables name: `get(name)` gives a variable's value or nothing.
// The lower-case name wins over the upper-case one.
TProxies ProxiesFromVariables(const std::function<std::optional<std::string>(const char*)>& get);

// ProxiesFromVariables over this process's environment.
TProxies ProxiesFromEnvironment();

// The proxies the user's system setting names, as Windows keeps it ("Internet Settings",
// ProxyServer and ProxyOverride). `server` is one proxy for every scheme ("host:port") or one per
// scheme ("http=host:port;https=host:port;ftp=...;socks=..."; schemes other than http and https
// are not used, and a scheme without an entry goes directly); a proxy without a port listens on
// 80. `bypass` is the ";"-separated list of hosts reached directly (see TProxies::bypass);
// loopback hosts are among them unless it holds "<-loopback>".
TProxies ProxiesFromSystemSetting(std::string_view server, std::string_view bypass);

// A setting that overrides the variables: "none" (any letter case) for no proxy at all, or one
// proxy address for both http and https. Nothing when the text is neither (the caller then keeps
// what the variables say).
std::optional<TProxies> ProxiesFromSetting(std::string_view text);

// RFC 4648 base64 of the bytes, for a Basic credential.
std::string Base64(std::string_view bytes);

}  // namespace vornak::http
