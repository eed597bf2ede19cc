#include "platform/http/address.h"

#include <gtest/gtest.h>

#include <string>

namespace vornak::http {
namespace {

template <typename F>
std::string ErrorOf(F&& call) {
  try {
    call();
  } catch (const EHttpError& e) {
    return e.what();
  }
  return "";
}

struct AddressCase {
  std::string_view input;
  std::string_view host;
  std::uint16_t port;
  std::string_view path;
  bool secure = false;
};

TEST(Address, Parsing) {
  const AddressCase kCases[] = {
      {"http://example.org/POI_files/list.xml", "example.org", 80, "/POI_files/list.xml"},
      {"HTTP://Example.ORG/a", "Example.ORG", 80, "/a"},
      {"http://example.org", "example.org", 80, "/"},
      {"http://example.org:8080", "example.org", 8080, "/"},
      {"http://example.org:8080/x?y=1&z=/w#f", "example.org", 8080, "/x?y=1&z=/w#f"},
      {"http://example.org:/a", "example.org", 80, "/a"},
      {"http://example.org:80/a", "example.org", 80, "/a"},
      {"http://127.0.0.1:65535/", "127.0.0.1", 65535, "/"},
      {"http://[::1]:8080/a", "[::1]", 8080, "/a"},
      {"http://[::1]/a", "[::1]", 80, "/a"},
      {"example.org/a b/%41", "example.org", 80, "/a b/%41"},
      {"http://h//double", "h", 80, "//double"},
      {"https://example.org/POI_files/", "example.org", 443, "/POI_files/", true},
      {"HTTPS://example.org:8443", "example.org", 8443, "/", true},
      {"https://[::1]/a", "[::1]", 443, "/a", true},
  };
  for (const AddressCase& c : kCases) {
    SCOPED_TRACE(c.input);
    const TAddress address = ParseAddress(c.input);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    EXPECT_EQ(address.path, c.path);
    EXPECT_EQ(address.secure, c.secure);
  }
}

TEST(Address, LookupNameAndHostField) {
  EXPECT_EQ(ParseAddress("http://[::1]:81/").LookupName(), "::1");
  EXPECT_EQ(ParseAddress("http://[::1]:81/").HostField(), "[::1]:81");
  EXPECT_EQ(ParseAddress("http://a.b:80/").HostField(), "a.b");
  EXPECT_EQ(ParseAddress("http://a.b/").HostField(), "a.b");
  EXPECT_EQ(ParseAddress("http://a.b:8000/").HostField(), "a.b:8000");
  // The port is left out when it is the scheme's own.
  EXPECT_EQ(ParseAddress("https://a.b/").HostField(), "a.b");
  EXPECT_EQ(ParseAddress("https://a.b:443/").HostField(), "a.b");
  EXPECT_EQ(ParseAddress("https://a.b:80/").HostField(), "a.b:80");
  EXPECT_EQ(ParseAddress("http://a.b:443/").HostField(), "a.b:443");
}

TEST(Address, Rejections) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"Ftp://example.org/", "Protocol \"ftp\" not implemented"},
      {"http:///path", "Invalid URL"},
      {"http://:8080/path", "Invalid URL"},
      {"http://h:0/", "Invalid URL"},
      {"http://h:65536/", "Invalid URL"},
      {"http://h:123456/", "Invalid URL"},
      {"http://h:8o/", "Invalid URL"},
      {"http://[::1/", "Invalid URL"},
      {"http://[::1]x/", "Invalid URL"},
      {"http://h/a\r\nX-Injected: 1", "Invalid URL"},
      {"http://h/a\nb", "Invalid URL"},
      {std::string_view("http://h/a\0b", 12), "Invalid URL"},
  };
  for (const auto& [input, text] : kCases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(ErrorOf([&] { ParseAddress(input); }), text);
  }
}

struct RelocationCase {
  std::string_view from;
  std::string_view location;
  std::string_view to;  // "host:port path", or the error text
};

TEST(Address, Relocations) {
  const RelocationCase kCases[] = {
      {"http://h:81/a/b.xml", "/c/d.xml", "h:81 /c/d.xml"},
      {"http://h/a/b.xml", "/", "h:80 /"},
      {"http://h/a/b.xml", "//other/x", "h:80 //other/x"},
      {"http://h:81/a/b.xml", "http://other/x", "other:80 /x"},
      {"http://h:81/a/b.xml", "HtTp://other:82", "other:82 /"},
      {"http://h/a/b.xml", "c.xml", "h:80 /a/c.xml"},
      {"http://h:81/a/b.xml", "sub/c.xml?q=1", "h:81 /a/sub/c.xml?q=1"},
      {"http://h/a/", "c", "h:80 /a/c"},
      {"http://h", "c", "h:80 /c"},
      {"http://h/a/b", "../c", "h:80 /a/../c"},
      {"http://h/a/b", "mailto:x@y", "h:80 /a/mailto:x@y"},
      {"http://h/a/b", "x?u=http://z/", "h:80 /a/x?u=http://z/"},
      {"http://h/a/b", "https://h/secure", "https h:443 /secure"},
      {"http://h/a/b", "HTTPS://x", "https x:443 /"},
      {"https://h/a/b", "/c", "https h:443 /c"},
      {"https://h:8443/a/b", "c", "https h:8443 /a/c"},
      {"https://h/a/b", "https://other/x", "https other:443 /x"},
      {"https://h/a/b", "http://h/x", "Relocation from https to http refused"},
      {"https://h/a/b", "HTTP://other:80/", "Relocation from https to http refused"},
      {"https://h/a/b", "ftp://files/x", "Protocol \"ftp\" not implemented"},
      {"http://h/a/b", "ftp://files/x", "Protocol \"ftp\" not implemented"},
      {"http://h/a/b", "Gopher://x", "Protocol \"gopher\" not implemented"},
      {"http://h/a/b", std::string_view("/x\0y", 4), "Invalid URL"},
  };
  for (const RelocationCase& c : kCases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + std::string(c.location));
    std::string result;
    try {
      const TAddress next = Relocate(ParseAddress(c.from), c.location);
      result = std::string(next.secure ? "https " : "") + next.host + ":" +
               std::to_string(next.port) + " " + next.path;
    } catch (const EHttpError& e) {
      result = e.what();
    }
    EXPECT_EQ(result, c.to);
  }
}

TEST(Address, RequestBytes) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"http://vornak.example/POI_files/extrafile_list.xml",
       "GET /POI_files/extrafile_list.xml HTTP/1.0\r\n"
       "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
       "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
       "Host: vornak.example\r\n"
       "\r\n"},
      {"http://127.0.0.1:8080/POI_files/images/a+b%2Exml?v=2",
       "GET /POI_files/images/a+b%2Exml?v=2 HTTP/1.0\r\n"
       "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
       "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
       "Host: 127.0.0.1:8080\r\n"
       "\r\n"},
      {"http://Host.Example:80",
       "GET / HTTP/1.0\r\n"
       "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
       "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
       "Host: Host.Example\r\n"
       "\r\n"},
  };
  for (const auto& [address, request] : kCases) {
    SCOPED_TRACE(address);
    EXPECT_EQ(BuildRequest(ParseAddress(address)), request);
  }
}

}  // namespace
}  // namespace vornak::http
