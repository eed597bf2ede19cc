// Which proxy a transfer goes through, from the conventional variables, the text of Windows'
// system proxy setting or the program's setting, and the credential a proxy address carries.
#include "platform/http/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace vornak::http {
namespace {

std::string Described(const std::optional<TProxy>& proxy) {
  if (!proxy) return "none";
  std::string text = proxy->address.host + ":" + std::to_string(proxy->address.port);
  if (!proxy->authorization.empty()) text += " " + proxy->authorization;
  return text;
}

TEST(Proxy, Addresses) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"http://proxy.lan:3128", "proxy.lan:3128"},
      {"http://proxy.lan:3128/", "proxy.lan:3128"},
      {"HTTP://proxy.lan", "proxy.lan:1080"},
      {"proxy.lan:8080", "proxy.lan:8080"},
      {"  10.0.0.1:3128 ", "10.0.0.1:3128"},
      {"http://[::1]:3128", "[::1]:3128"},
      {"[::1]", "[::1]:1080"},
      // "Aladdin:open sesame", as RFC 7617 writes it; %-encoded parts are decoded first.
      {"http://Aladdin:open%20sesame@proxy.lan:3128",
       "proxy.lan:3128 Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"http://user@proxy.lan:3128", "proxy.lan:3128 Basic dXNlcjo="},
      {"http://a:p@ss@proxy.lan:1", "proxy.lan:1 Basic YTpwQHNz"},
      {"", "none"},
      {"socks5://proxy.lan:1080", "none"},
      {"https://proxy.lan:443", "none"},
      {"http://proxy.lan:99999", "none"},
      {"http://:3128", "none"},
  };
  for (const auto& [text, expected] : kCases) {
    EXPECT_EQ(Described(ParseProxy(text)), expected) << text;
  }
}

TEST(Proxy, ChoiceByTargetAndNoProxy) {
  std::map<std::string, std::string> variables = {
      {"http_proxy", "http://lower:1"},
      {"HTTP_PROXY", "http://upper:2"},
      {"HTTPS_PROXY", "http://secure:3"},
      {"no_proxy", " localhost, .example.org,10.1.2.3 ,*.bad, host.lan:8080,[::1]:81"},
  };
  const TProxies proxies =
      ProxiesFromVariables([&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
      });
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"http://maps.test/POI_files/", "lower:1"},
      {"https://maps.test/POI_files/", "secure:3"},
      {"http://localhost:8080/", "none"},
      {"http://LOCALHOST/", "none"},
      {"http://example.org/", "none"},
      {"http://www.example.org/", "none"},
      {"http://notexample.org/", "lower:1"},
      {"http://10.1.2.3/", "none"},
      {"http://10.1.2.30/", "lower:1"},
      {"http://host.lan:8080/", "none"},
      {"http://host.lan/", "lower:1"},
      {"http://[::1]:81/", "none"},
      {"http://[::1]/", "lower:1"},
  };
  for (const auto& [address, expected] : kCases) {
    const TProxy* proxy = proxies.For(ParseAddress(address));
    EXPECT_EQ(proxy ? Described(*proxy) : "none", expected) << address;
  }

  variables = {{"HTTP_PROXY", "http://upper:2"}, {"no_proxy", "*"}};
  const TProxies everything =
      ProxiesFromVariables([&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
      });
  ASSERT_TRUE(everything.http.has_value());
  EXPECT_EQ(Described(everything.http), "upper:2");
  EXPECT_FALSE(everything.https.has_value());
  EXPECT_EQ(everything.For(ParseAddress("http://maps.test/")), nullptr);
}

TEST(Proxy, SettingOverridesTheVariables) {
  const std::optional<TProxies> none = ProxiesFromSetting(" None ");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->For(ParseAddress("http://maps.test/")), nullptr);
  EXPECT_EQ(none->For(ParseAddress("https://maps.test/")), nullptr);

  const std::optional<TProxies> one = ProxiesFromSetting("http://u:p@proxy.lan:3128");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(Described(one->http), "proxy.lan:3128 Basic dTpw");
  EXPECT_EQ(one->http, one->https);

  EXPECT_FALSE(ProxiesFromSetting("").has_value());
  EXPECT_FALSE(ProxiesFromSetting("socks5://x:1").has_value());
}

// The system setting's two texts (ProxyServer, ProxyOverride), then a target: the proxy chosen.
TEST(Proxy, SystemSettingChoosesByTargetAndBypassList) {
  struct TCase {
    std::string_view server;
    std::string_view bypass;
    std::string_view target;
    std::string_view expected;
  };
  const TCase kCases[] = {
      // One proxy for every scheme; without a port, 80.
      {"proxy.lan:3128", "", "http://maps.test/", "proxy.lan:3128"},
      {"proxy.lan:3128", "", "https://maps.test/", "proxy.lan:3128"},
      {"proxy.lan", "", "http://maps.test/", "proxy.lan:80"},
      {"http://proxy.lan:8080", "", "https://maps.test/", "proxy.lan:8080"},
      // Per scheme; a scheme without an entry goes directly, socks and ftp are not used.
      {"http=web:1;https=secure:2;ftp=files:3", "", "http://maps.test/", "web:1"},
      {"http=web:1;https=secure:2;ftp=files:3", "", "https://maps.test/", "secure:2"},
      {"HTTP=web:1", "", "https://maps.test/", "none"},
      {"socks=sox:1080", "", "http://maps.test/", "none"},
      // Entries are separated by ";" or white space.
      {" http=web:1  https=secure:2; ", "", "https://maps.test/", "secure:2"},
      {"https=secure:2;every:9", "", "http://maps.test/", "every:9"},
      {"https=secure:2;every:9", "", "https://maps.test/", "secure:2"},
      {"", "", "http://maps.test/", "none"},
      {"http=", "", "http://maps.test/", "none"},
      // Loopback hosts go directly unless the list says "<-loopback>".
      {"proxy.lan:3128", "", "http://localhost:8080/", "none"},
      {"proxy.lan:3128", "", "http://127.0.0.2/", "none"},
      {"proxy.lan:3128", "", "http://[::1]/", "none"},
      {"proxy.lan:3128", "<-loopback>", "http://127.0.0.1/", "proxy.lan:3128"},
      {"proxy.lan:3128", "<-LOOPBACK>;<local>", "http://localhost/", "none"},
      // "<local>": a name without a dot, never an address.
      {"proxy.lan:3128", "<local>", "http://intranet/", "none"},
      {"proxy.lan:3128", "<local>", "http://maps.test/", "proxy.lan:3128"},
      {"proxy.lan:3128", "<local>;<-loopback>", "http://127.0.0.1/", "proxy.lan:3128"},
      // Patterns with "*", in any letter case, against the host or "host:port".
      {"proxy.lan:3128", "*.example.com", "http://Maps.EXAMPLE.com/", "none"},
      {"proxy.lan:3128", "*.example.com", "http://example.com/", "proxy.lan:3128"},
      {"proxy.lan:3128", "example.com", "http://example.com/", "none"},
      {"proxy.lan:3128", "example.com", "http://www.example.com/", "proxy.lan:3128"},
      {"proxy.lan:3128", "10.*;  192.168.1.1", "http://10.20.30.40/", "none"},
      {"proxy.lan:3128", "10.*;  192.168.1.1", "http://192.168.1.1/", "none"},
      {"proxy.lan:3128", "10.*;  192.168.1.1", "http://192.168.1.10/", "proxy.lan:3128"},
      {"proxy.lan:3128", "maps.test:8080", "http://maps.test:8080/", "none"},
      {"proxy.lan:3128", "maps.test:8080", "http://maps.test/", "proxy.lan:3128"},
      {"proxy.lan:3128", "m*s.t*t", "http://maps.test/", "none"},
      {"proxy.lan:3128", "m*s.t*x", "http://maps.test/", "proxy.lan:3128"},
      {"proxy.lan:3128", "*", "https://maps.test/", "none"},
  };
  for (const TCase& c : kCases) {
    const TProxies proxies = ProxiesFromSystemSetting(c.server, c.bypass);
    const TProxy* proxy = proxies.For(ParseAddress(std::string(c.target)));
    EXPECT_EQ(proxy ? Described(*proxy) : "none", c.expected)
        << c.server << " | " << c.bypass << " | " << c.target;
  }
}

TEST(Proxy, Base64OfRfc4648) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
  };
  for (const auto& [bytes, expected] : kCases) EXPECT_EQ(Base64(bytes), expected) << bytes;
}

}  // namespace
}  // namespace vornak::http
