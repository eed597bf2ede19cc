#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/http/answer_text.h"
#include "tests/support/scripted_server.h"

namespace vornak::http {
namespace {

using test::Text;

using namespace std::chrono_literals;
using test::TScriptedServer;

// Test bytes that show misplaced blocks. The i / 251 term shifts the sequence, so it does not
// simply repeat every 256 bytes: s[0] is 0, while s[256] is (1792 + 1) & 0xFF = 1.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// The body, or "error: " and the error text.
std::string Fetch(THttpCli& client, const std::string& address) {
  // Only EHttpError becomes text. Any other exception leaves Fetch and fails the test, so a wrong
  // exception type is noticed too.
  try {
    return Text(client.Get(address));
  } catch (const EHttpError& e) {
    return std::string("error: ") + e.what();
  }
}

// Cuts out what stands between the first two blanks of the request line. In "GET /start HTTP/1.0"
// the blanks are at 3 and 10, so it takes 10 - 3 - 1 = 6 characters from position 4: "/start".
std::string RequestPath(const std::string& request) {
  const std::size_t first = request.find(' ');
  return request.substr(first + 1, request.find(' ', first + 1) - first - 1);
}

class ClientTest : public ::testing::Test {
 protected:
  // No second tries unless a test asks for them: most tests script one answer per connection.
  ClientTest() {
    FClient.SetStallLimit(10s);
    FClient.SetRetryPauses({});
  }
  TScriptedServer FServer;
  THttpCli FClient;
};

TEST_F(ClientTest, SendsExactlyTheRequestAndReadsALengthBody) {
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "hello")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/POI_files/a+b%2Exml?x=1")), "hello");
  const std::string expected =
      "GET /POI_files/a+b%2Exml?x=1 HTTP/1.0\r\n"
      "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
      "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
      "Host: 127.0.0.1:" +
      std::to_string(FServer.Port()) +
      "\r\n"
      "\r\n";
  ASSERT_EQ(FServer.Requests().size(), 1u);
  EXPECT_EQ(FServer.Requests()[0], expected);
}

TEST_F(ClientTest, BodyFramings) {
  const std::string big = Pattern(5 * TBodyBuffer::kSegmentSize + 333);
  struct Case {
    const char* name;
    test::TServerAction action;
    std::string body;
  };
  const Case kCases[] = {
      {"length", test::SendAndClose(test::LengthResponse("200 OK", "abc")), "abc"},
      {"length, server keeps the connection open; extra bytes ignored",
       test::SendAndHold(test::LengthResponse("200 OK", "abc") + "EXTRA"), "abc"},
      {"empty length body", test::SendAndHold(test::LengthResponse("200 OK", "")), ""},
      {"close-delimited", test::SendAndClose(test::CloseResponse("200 OK", "until close")),
       "until close"},
      {"close-delimited empty", test::SendAndClose(test::CloseResponse("200 OK", "")), ""},
      {"204 without a body", test::SendAndHold("HTTP/1.0 204 No Content\r\n\r\n"), ""},
      {"chunked", test::SendAndHold(test::ChunkedResponse("200 OK", "chunks of it", 5)),
       "chunks of it"},
      {"chunked with extensions and trailer",
       test::SendAndHold("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "4;a=b\r\nwiki\r\nA\r\npedia in\r\n\r\n0\r\nX-Sum: 1\r\n\r\n"),
       "wikipedia in\r\n"},
      {"large length body", test::SendAndClose(test::LengthResponse("200 OK", big)), big},
      {"large chunked body", test::SendAndClose(test::ChunkedResponse("200 OK", big, 70000)), big},
      {"large close-delimited body", test::SendAndClose(test::CloseResponse("200 OK", big)), big},
      {"content coding kept as sent",
       test::SendAndClose(
           test::LengthResponse("200 OK", "\x1f\x8b\x08", "Content-Encoding: gzip\r\n")),
       "\x1f\x8b\x08"},
  };
  for (const Case& c : kCases) FServer.Add(c.action);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string got = Fetch(FClient, FServer.Url("/f"));
    EXPECT_EQ(got.size(), c.body.size());
    EXPECT_TRUE(got == c.body) << got.substr(0, 200);
  }
}

TEST_F(ClientTest, FailureTexts) {
  struct Case {
    const char* name;
    test::TServerAction action;
    std::string text;
  };
  const Case kCases[] = {
      {"404", test::SendAndClose(test::LengthResponse("404 Not Found", "<html>")), "Not Found"},
      {"500 without reason", test::SendAndClose("HTTP/1.1 500\r\n\r\n"), "HTTP status 500"},
      {"final 304", test::SendAndClose("HTTP/1.1 304 Not Modified\r\n\r\n"), "Not Modified"},
      {"302 without Location", test::SendAndClose(test::LengthResponse("302 Found", "")), "Found"},
      {"length cut short", test::SendAndClose("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nab"),
       "Connection closed before the whole body arrived"},
      {"chunked cut short",
       test::SendAndClose("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                          "\r\n5\r\nab"),
       "Connection closed before the whole body arrived"},
      {"chunked without its last chunk",
       test::SendAndClose("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n"),
       "Connection closed before the whole body arrived"},
      {"closed without a byte", test::SendAndClose(""),
       "Connection closed before the whole response head arrived"},
      {"closed in the head", test::SendAndClose("HTTP/1.0 200 OK\r\nContent-Le"),
       "Connection closed before the whole response head arrived"},
      {"garbage status line", test::SendAndHold("SSH-2.0-OpenSSH_9.2\r\n"), "Invalid response"},
      {"HTTP/0.9 answer", test::SendAndClose("<html>hello</html>"), "Invalid response"},
      {"endless header block", test::SendAndHold("HTTP/1.0 200 OK\r\n" + std::string(70000, 'X')),
       "Invalid response"},
      {"disagreeing lengths",
       test::SendAndClose("HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"),
       "Invalid response"},
      {"length not digits", test::SendAndClose("HTTP/1.0 200 OK\r\nContent-Length: 0x10\r\n\r\n"),
       "Invalid response"},
      {"bad chunk size",
       test::SendAndClose("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
       "Invalid response"},
      {"declared length over 2 GiB",
       test::SendAndHold("HTTP/1.0 200 OK\r\nContent-Length: 2147483649\r\n\r\n"),
       "Response too large"},
      {"chunk over 2 GiB",
       test::SendAndHold("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000001\r\n"),
       "Response too large"},
#ifndef _WIN32
      {"reset mid-body", test::ResetAfter("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"),
       std::string(std::strerror(ECONNRESET)) + " (Error #" + std::to_string(ECONNRESET) + ")"},
#endif
  };
  for (const Case& c : kCases) FServer.Add(c.action);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fetch(FClient, FServer.Url("/f")), "error: " + c.text);
  }
}

#ifdef _WIN32
// Winsock reports a reset as error 10054. Wine turns the server's abortive close into an orderly
// one, so there the body is merely cut short; both are failures with the user's text.
TEST_F(ClientTest, ResetMidBody) {
  FServer.Add(test::ResetAfter("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"));
  const std::string got = Fetch(FClient, FServer.Url("/f"));
  EXPECT_TRUE(got == "error: Connection reset by peer (Error #10054)" ||
              got == "error: Connection closed before the whole body arrived")
      << got;
}
#endif

TEST_F(ClientTest, RelocationsAreFollowedToTheLastBody) {
  TScriptedServer other;
  other.Route("/final/file.bin", test::SendAndClose(test::LengthResponse("200 OK", "the end")));
  FServer.Route("/start", test::SendAndClose(test::RelocationResponse("301 Moved", "/a/b/one")));
  FServer.Route("/a/b/one", test::SendAndClose(test::RelocationResponse("302 Found", "two?x=1")));
  FServer.Route("/a/b/two?x=1", test::SendAndClose(test::LengthResponse(
                                    "404 Not Found", "moved on",
                                    "LOCATION: " + other.Url("/final/file.bin") + "\r\n")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/start")), "the end");

  std::vector<std::string> paths;
  for (const std::string& request : FServer.Requests()) paths.push_back(RequestPath(request));
  EXPECT_EQ(paths, (std::vector<std::string>{"/start", "/a/b/one", "/a/b/two?x=1"}));
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_NE(
      other.Requests()[0].find("\r\nHost: 127.0.0.1:" + std::to_string(other.Port()) + "\r\n"),
      std::string::npos);
}

TEST_F(ClientTest, TenRelocationsAreFollowedButNotEleven) {
  for (int i = 0; i < 10; ++i) {
    FServer.Route("/r" + std::to_string(i), test::SendAndClose(test::RelocationResponse(
                                                "302 Found", "/r" + std::to_string(i + 1))));
  }
  FServer.Route("/r10", test::SendAndClose(test::LengthResponse("200 OK", "ten")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/r0")), "ten");
  FServer.Route("/r10", test::SendAndClose(test::RelocationResponse("302 Found", "/r11")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/r0")), "error: Too many relocations");
  EXPECT_EQ(FServer.Requests().size(), 11u + 11u);
}

TEST_F(ClientTest, RelocationLoopEnds) {
  FServer.Route("/loop", test::SendAndClose(test::RelocationResponse("302 Found", "loop")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/loop")), "error: Too many relocations");
  EXPECT_EQ(FServer.Requests().size(), 11u);
}

TEST_F(ClientTest, RelocationToAnotherProtocolFails) {
  const std::pair<const char*, const char*> kCases[] = {
      {"ftp://127.0.0.1/x", "Protocol \"ftp\" not implemented"},
      {"FTP://127.0.0.1/x", "Protocol \"ftp\" not implemented"},
      {"gopher://127.0.0.1/x", "Protocol \"gopher\" not implemented"},
  };
  for (const auto& [location, text] : kCases) {
    SCOPED_TRACE(location);
    FServer.Add(test::SendAndClose(test::RelocationResponse("301 Moved", location)));
    EXPECT_EQ(Fetch(FClient, FServer.Url("/x")), std::string("error: ") + text);
  }
}

TEST_F(ClientTest, EventsFollowEveryBodyInOrder) {
  const std::string body = Pattern(3 * TBodyBuffer::kSegmentSize);
  FServer.Route(
      "/old", test::SendAndClose(test::LengthResponse("302 Found", "moved", "Location: /new\r\n")));
  FServer.Route("/new", test::SendAndClose(test::ChunkedResponse("200 OK", body, 100000)));
  std::vector<std::string> events;
  std::string data;
  FClient.OnDocBegin = [&] { events.push_back("begin@" + std::to_string(data.size())); };
  FClient.OnDocData = [&](const char* bytes, std::size_t n) {
    EXPECT_GT(n, 0u);
    data.append(bytes, n);
  };
  EXPECT_TRUE(Fetch(FClient, FServer.Url("/old")) == body);
  EXPECT_EQ(events, (std::vector<std::string>{"begin@0", "begin@5"}));
  EXPECT_TRUE(data == "moved" + body);

  // A response without a body raises no events; an empty one raises OnDocBegin alone.
  events.clear();
  data.clear();
  FServer.Add(test::SendAndClose("HTTP/1.0 204 No Content\r\n\r\n"));
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/none")), "");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Fetch(FClient, FServer.Url("/empty")), "");
  EXPECT_EQ(events, (std::vector<std::string>{"begin@0"}));
  EXPECT_EQ(data, "");
}

TEST_F(ClientTest, AnErrorResponsesBodyIsReportedAndTheStatusStillFails) {
  // A server's error page is a body received like any other, so a byte counter shows it; the
  // transfer fails with the status whatever becomes of that body.
  FClient.SetStallLimit(300ms);
  struct Case {
    const char* name;
    test::TServerAction action;
    std::vector<std::string> events;
    std::string data;
  };
  const Case kCases[] = {
      {"length body",
       test::SendAndClose(test::LengthResponse("404 Not Found", "<p>gone</p>")),
       {"begin"},
       "<p>gone</p>"},
      {"chunked body",
       test::SendAndClose(test::ChunkedResponse("404 Not Found", "<p>gone</p>", 4)),
       {"begin"},
       "<p>gone</p>"},
      {"body until close",
       test::SendAndClose(test::CloseResponse("404 Not Found", "page")),
       {"begin"},
       "page"},
      {"body cut short",
       test::SendAndClose("HTTP/1.0 404 Not Found\r\nContent-Length: 10\r\n\r\nabc"),
       {"begin"},
       "abc"},
      {"body that stalls",
       test::Stall("HTTP/1.0 404 Not Found\r\nContent-Length: 10\r\n\r\nab"),
       {"begin"},
       "ab"},
      {"body too large to read",
       test::SendAndClose("HTTP/1.0 404 Not Found\r\nContent-Length: 9999999999\r\n\r\nab"),
       {},
       ""},
      {"no body",
       test::SendAndClose("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"),
       {"begin"},
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> events;
    std::string data;
    FClient.OnDocBegin = [&] { events.push_back("begin"); };
    FClient.OnDocData = [&](const char* bytes, std::size_t n) { data.append(bytes, n); };
    FServer.Add(c.action);
    EXPECT_EQ(Fetch(FClient, FServer.Url("/missing")), "error: Not Found");
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(data, c.data);
  }
}

TEST_F(ClientTest, AbortWhileAnErrorBodyArrivesSaysSo) {
  FServer.Add(test::Stall("HTTP/1.0 404 Not Found\r\nContent-Length: 10\r\n\r\nab"));
  FClient.OnDocData = [&](const char*, std::size_t) { FClient.Abort(); };
  EXPECT_EQ(Fetch(FClient, FServer.Url("/missing")), "error: Connection aborted on request");
}

TEST_F(ClientTest, EmptyEventSlotsAreSkipped) {
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "abc")));
  FClient.OnDocBegin = nullptr;
  FClient.OnDocData = nullptr;
  EXPECT_EQ(Fetch(FClient, FServer.Url("/")), "abc");
}

TEST_F(ClientTest, SilentServerTimesOut) {
  FClient.SetStallLimit(300ms);
  FServer.Add(test::NeverAnswer());
  FServer.Add(test::Stall("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/")), "error: Timeout");
  EXPECT_EQ(Fetch(FClient, FServer.Url("/")), "error: Timeout");
}

TEST_F(ClientTest, SilentServerTimesOutDuringTheTlsHandshake) {
  // The TLS layer's read of the server's hello is still in flight when the transfer ends: its
  // completion must run while the layer still exists (AddressSanitizer saw a use after free).
  FClient.SetStallLimit(300ms);
  FServer.SetFallback(test::NeverAnswer());
  const std::string address = "https://127.0.0.1:" + std::to_string(FServer.Port()) + "/x";
  EXPECT_EQ(Fetch(FClient, address), "error: Timeout");
  EXPECT_EQ(Fetch(FClient, address), "error: Timeout");
}

TEST_F(ClientTest, DribbleBelowTheRateTimesOut) {
  FClient.SetStallLimit(300ms);
  // At most four pieces of 100 bytes can arrive within any 300 ms.
  FServer.Add(test::Dribble(test::LengthResponse("200 OK", std::string(100000, 'd')), 100, 100ms));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/")), "error: Timeout");
}

TEST_F(ClientTest, SteadyTransferLongerThanTheLimitSucceeds) {
  // About 3 s in all, with 2 KiB every 100 ms: the clock restarts long before 2 s pass.
  FClient.SetStallLimit(2s);
  const std::string body = Pattern(30 * 2048);
  FServer.Add(test::Dribble(test::LengthResponse("200 OK", body), 2048, 100ms));
  EXPECT_TRUE(Fetch(FClient, FServer.Url("/")) == body);
}

TEST_F(ClientTest, ConnectionRefused) {
  const std::string address = "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/";
#ifdef _WIN32
  EXPECT_EQ(Fetch(FClient, address), "error: Connection refused (Error #10061)");
#else
  EXPECT_EQ(Fetch(FClient, address), "error: Connection refused (Error #111)");
#endif
}

// The requests the server received for the path: another program's request that reaches the
// port by chance (its own server's port, free a moment ago) is not the client's.
std::vector<std::string> RequestsFor(const TScriptedServer& server, const std::string& path) {
  std::vector<std::string> out;
  for (const std::string& request : server.Requests()) {
    if (RequestPath(request) == path) out.push_back(request);
  }
  return out;
}

TEST_F(ClientTest, HostNameIsLookedUp) {
  // An address written as a name goes through the system's lookup (one written as an IP address
  // is used as it is); "localhost" may give ::1 first, which the server does not listen on, and
  // the next address is then tried. The port is held on ::1 without a listener where the system
  // has IPv6, so that a try there is refused and no other program's server answers it.
  asio::io_context io;
  asio::ip::tcp::socket twin(io);
  asio::error_code error;
  twin.open(asio::ip::tcp::v6(), error);
  if (!error) twin.bind({asio::ip::make_address("::1"), FServer.Port()}, error);
  FServer.Route("/n", test::SendAndClose(test::LengthResponse("200 OK", "by name")));
  EXPECT_EQ(Fetch(FClient, "http://localhost:" + std::to_string(FServer.Port()) + "/n"), "by name");
  const std::vector<std::string> requests = RequestsFor(FServer, "/n");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\r\nHost: localhost:" + std::to_string(FServer.Port())),
            std::string::npos);
}

TEST_F(ClientTest, APortProbeTakesNoAnswer) {
  // A program waiting for a server of its own connects and closes without a byte; when its port
  // is the one this server was given, the scripted answer is still the client's.
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "answer")));
  {
    asio::io_context io;
    asio::ip::tcp::socket probe(io);
    probe.connect({asio::ip::make_address("127.0.0.1"), FServer.Port()});
  }
  for (int i = 0; i < 1000 && FServer.Connections() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(FServer.Connections(), 1u);
  EXPECT_EQ(Fetch(FClient, FServer.Url("/")), "answer");
  EXPECT_EQ(FServer.Requests().size(), 1u);
  EXPECT_EQ(FServer.Connections(), 2u);
}

TEST_F(ClientTest, UnresolvableHost) {
  FClient.SetStallLimit(120s);  // a lookup may take the resolver's own time to fail
  EXPECT_EQ(Fetch(FClient, "http://no-such-host.invalid/x"),
            "error: can't resolve hostname to IP address");
}

TEST_F(ClientTest, AbortFromAnotherThreadEndsAStalledTransfer) {
  FClient.SetStallLimit(600s);
  FServer.Add(test::Stall("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"));
  auto result = std::async(std::launch::async, [&] { return Fetch(FClient, FServer.Url("/")); });
  ASSERT_TRUE(FServer.WaitForRequests(1, 10s));
  FClient.Abort();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), "error: Connection aborted on request");

  // The client is usable again, and the abort does not reach the next transfer.
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "again")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/")), "again");
}

TEST_F(ClientTest, AbortFromAnotherThreadWhileWaitingForTheHead) {
  FClient.SetStallLimit(600s);
  FServer.Add(test::NeverAnswer());
  auto result = std::async(std::launch::async, [&] { return Fetch(FClient, FServer.Url("/")); });
  ASSERT_TRUE(FServer.WaitForRequests(1, 10s));
  FClient.Abort();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), "error: Connection aborted on request");
}

TEST_F(ClientTest, AbortRacingTheTransferNeverHangs) {
  // Aborts land at every stage of short transfers; each Get ends one way or the other.
  FServer.SetFallback(test::SendAndClose(test::LengthResponse("200 OK", "x")));
  for (int i = 0; i < 50; ++i) {
    auto result = std::async(std::launch::async, [&] { return Fetch(FClient, FServer.Url("/")); });
    for (int j = 0; j < i % 7; ++j) std::this_thread::yield();
    FClient.Abort();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    const std::string got = result.get();
    EXPECT_TRUE(got == "x" || got == "error: Connection aborted on request") << got;
  }
}

TEST_F(ClientTest, AbortFromTheDataEventEndsTheTransfer) {
  FServer.Add(test::Stall("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"));
  FClient.OnDocData = [&](const char*, std::size_t) { FClient.Abort(); };
  EXPECT_EQ(Fetch(FClient, FServer.Url("/")), "error: Connection aborted on request");
}

TEST_F(ClientTest, AbortWithoutATransferDoesNothing) {
  FClient.Abort();
  FClient.Abort();
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "fine")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/")), "fine");
}

TEST_F(ClientTest, InvalidAddressesFailBeforeConnecting) {
  EXPECT_EQ(Fetch(FClient, "ftp://127.0.0.1/"), "error: Protocol \"ftp\" not implemented");
  EXPECT_EQ(Fetch(FClient, FServer.Url("/a\r\nX: y")), "error: Invalid URL");
  EXPECT_EQ(FServer.Connections(), 0u);
}

// The first try and the tries after it, as a server saw them: a fault before any byte of the
// response is tried again after each pause; what comes after the first byte is the outcome.
TEST_F(ClientTest, FaultBeforeTheResponseIsTriedAgain) {
  const std::string ok = test::LengthResponse("200 OK", "ok");
  struct Case {
    const char* name;
    std::vector<test::TServerAction> script;
    std::string expected;
    std::size_t connections;
  };
  const Case kCases[] = {
      {"reset at once", {test::ResetAfter(""), test::SendAndClose(ok)}, "ok", 2},
      {"closed before the head twice",
       {test::SendAndClose(""), test::SendAndClose(""), test::SendAndClose(ok)},
       "ok",
       3},
      {"three faults, then the file",
       {test::SendAndClose(""), test::ResetAfter(""), test::SendAndClose(""),
        test::SendAndClose(ok)},
       "ok",
       4},
      {"four faults: the last one is reported",
       {test::SendAndClose(""), test::SendAndClose(""), test::SendAndClose(""),
        test::SendAndClose(""), test::SendAndClose(ok)},
       "error: Connection closed before the whole response head arrived",
       4},
      {"a status is the outcome",
       {test::SendAndClose(test::LengthResponse("503 Service Unavailable", "busy")),
        test::SendAndClose(ok)},
       "error: Service Unavailable",
       1},
      {"a head cut short after its first byte",
       {test::SendAndClose("HTTP/1.0 200 OK\r\nContent-Le"), test::SendAndClose(ok)},
       "error: Connection closed before the whole response head arrived",
       1},
      {"a body cut short",
       {test::SendAndClose("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nab"),
        test::SendAndClose(ok)},
       "error: Connection closed before the whole body arrived",
       1},
      {"not HTTP",
       {test::SendAndClose("<html>"), test::SendAndClose(ok)},
       "error: Invalid response",
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TScriptedServer scripted;
    for (const test::TServerAction& action : c.script) scripted.Add(action);
    THttpCli fresh;
    fresh.SetStallLimit(10s);
    fresh.SetRetryPauses({10ms, 20ms, 40ms});
    EXPECT_EQ(Fetch(fresh, scripted.Url("/f")), c.expected);
    EXPECT_EQ(scripted.Connections(), c.connections);
  }
}

TEST_F(ClientTest, RefusedConnectionIsReportedAfterItsTries) {
  FClient.SetRetryPauses({40ms, 40ms, 40ms});
  const std::string address = "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/";
  const auto start = std::chrono::steady_clock::now();
#ifdef _WIN32
  EXPECT_EQ(Fetch(FClient, address), "error: Connection refused (Error #10061)");
#else
  EXPECT_EQ(Fetch(FClient, address), "error: Connection refused (Error #111)");
#endif
  // Three pauses were made before the fault was reported.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
}

TEST_F(ClientTest, NoPauseOutlastsTheStallLimit) {
  FClient.SetStallLimit(300ms);
  FClient.SetRetryPauses({60s});
  FServer.Add(test::SendAndClose(""));
  const auto start = std::chrono::steady_clock::now();
  // The fault itself is reported, not a timeout after a pause that could not be made.
  EXPECT_EQ(Fetch(FClient, FServer.Url("/")),
            "error: Connection closed before the whole response head arrived");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(FServer.Connections(), 1u);
}

TEST_F(ClientTest, AbortDuringAPauseBetweenTries) {
  FClient.SetStallLimit(600s);
  FClient.SetRetryPauses({300s});
  FServer.Add(test::SendAndClose(""));
  std::promise<void> pausing;
  THttpCli::TGetOptions options;
  options.pausing = [&pausing] { pausing.set_value(); };
  auto result = std::async(std::launch::async, [&]() -> std::string {
    try {
      return Text(FClient.Get(FServer.Url("/"), options));
    } catch (const EHttpError& e) {
      return std::string("error: ") + e.what();
    }
  });
  // The first try has failed and the pause before the second has begun.
  const bool paused = pausing.get_future().wait_for(10s) == std::future_status::ready;
  FClient.Abort();
  EXPECT_TRUE(paused) << "no pause between tries began";
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(result.get(), "error: Connection aborted on request");
  EXPECT_EQ(FServer.Connections(), 1u);
}

// Whether the connection of a first response serves the next request, by the response's head.
TEST_F(ClientTest, WhenTheServerKeepsTheConnection) {
  struct Case {
    const char* name;
    std::string first;
    bool kept;
  };
  const Case kCases[] = {
      {"HTTP/1.1 with a length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none", true},
      {"HTTP/1.1 chunked", test::ChunkedResponse("200 OK", "one", 2), true},
      {"HTTP/1.1 that closes",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: Close\r\n\r\none", false},

      {"HTTP/1.0 with a length", test::LengthResponse("200 OK", "one"), false},
      {"HTTP/1.0 that keeps it",
       test::LengthResponse("200 OK", "one", "Connection: x, Keep-Alive\r\n"), true},
      {"HTTP/1.1 with more bytes than its body",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\noneHTTP/1.1", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TScriptedServer scripted;
    scripted.Add(test::SendAndKeep(c.first));
    scripted.Add(test::SendAndClose(test::LengthResponse("200 OK", "two")));
    THttpCli keeping;
    keeping.SetStallLimit(10s);
    keeping.SetRetryPauses({});
    keeping.SetKeepAlive(true);
    EXPECT_EQ(Fetch(keeping, scripted.Url("/1")), "one");
    EXPECT_EQ(Fetch(keeping, scripted.Url("/2")), "two");
    EXPECT_EQ(scripted.Connections(), c.kept ? 1u : 2u);
    for (const std::string& request : scripted.Requests()) {
      EXPECT_TRUE(request.ends_with("\r\nConnection: keep-alive\r\n\r\n")) << request;
    }
  }
  // A body that ends when the connection closes leaves nothing to keep.
  FClient.SetKeepAlive(true);
  FServer.Add(test::SendAndClose("HTTP/1.1 200 OK\r\n\r\none"));
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "two")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/1")), "one");
  EXPECT_EQ(Fetch(FClient, FServer.Url("/2")), "two");
  EXPECT_EQ(FServer.Connections(), 2u);
}

TEST_F(ClientTest, WithoutKeepAliveEveryRequestHasAConnectionOfItsOwn) {
  FServer.Add(test::SendAndKeep("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"));
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "two")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/1")), "one");
  EXPECT_EQ(Fetch(FClient, FServer.Url("/2")), "two");
  EXPECT_EQ(FServer.Connections(), 2u);
  for (const std::string& request : FServer.Requests()) {
    EXPECT_EQ(request.find("Connection"), std::string::npos) << request;
  }
}

TEST_F(ClientTest, KeptConnectionThatTheServerClosedIsReplacedAtOnce) {
  // The server says nothing of closing, then closes: the next request meets a closed connection
  // and goes out again on a new one, even with no second tries allowed.
  FClient.SetKeepAlive(true);
  FServer.Add(test::SendAndClose("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"));
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "two")));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/1")), "one");
  // The server's close has gone out (on loopback it is in the client's socket with it).
  ASSERT_TRUE(FServer.WaitForCloses(1, 10s));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/2")), "two");
  EXPECT_EQ(FServer.Connections(), 2u);
}

TEST_F(ClientTest, RelocationOnTheSameServerTakesTheKeptConnection) {
  FClient.SetKeepAlive(true);
  FServer.Add(test::SendAndKeep("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"));
  FServer.Add(test::SendAndKeep("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody"));
  EXPECT_EQ(Fetch(FClient, FServer.Url("/a")), "body");
  EXPECT_EQ(FServer.Connections(), 1u);
  ASSERT_EQ(FServer.Requests().size(), 2u);
  EXPECT_EQ(RequestPath(FServer.Requests()[1]), "/b");
}

TEST_F(ClientTest, BodyLimitOfOneGet) {
  struct Case {
    const char* name;
    std::string response;
    std::string expected;
  };
  const Case kCases[] = {
      {"length at the limit", test::LengthResponse("200 OK", "12345678"), "12345678"},
      {"length over the limit", test::LengthResponse("200 OK", "123456789"),
       "error: Response too large"},
      {"chunks over the limit", test::ChunkedResponse("200 OK", "123456789", 4),
       "error: Response too large"},
      {"close-delimited over the limit", test::CloseResponse("200 OK", "123456789"),
       "error: Response too large"},
  };
  THttpCli::TGetOptions options;
  options.bodyLimit = 8;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FServer.Add(test::SendAndClose(c.response));
    std::string got;
    try {
      got = Text(FClient.Get(FServer.Url("/f"), options));
    } catch (const EHttpError& e) {
      got = std::string("error: ") + e.what();
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(ClientTest, CancelledGetEndsBeforeItConnects) {
  THttpCli::TGetOptions options;
  options.cancelled = [] { return true; };
  try {
    FClient.Get(FServer.Url("/f"), options);
    ADD_FAILURE() << "no error";
  } catch (const EHttpError& e) {
    EXPECT_STREQ(e.what(), "Connection aborted on request");
  }
  EXPECT_EQ(FServer.Connections(), 0u);
}

TEST_F(ClientTest, HttpThroughAProxyNamesTheWholeAddressAndCarriesItsCredential) {
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "via proxy")));
  TProxies proxies;
  proxies.http = ParseProxy("http://u:p@127.0.0.1:" + std::to_string(FServer.Port()));
  FClient.SetProxies(proxies);
  EXPECT_EQ(Fetch(FClient, "http://maps.test:8080/POI_files/a+b%2Exml"), "via proxy");
  ASSERT_EQ(FServer.Requests().size(), 1u);
  EXPECT_EQ(FServer.Requests()[0],
            "GET http://maps.test:8080/POI_files/a+b%2Exml HTTP/1.0\r\n"
            "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
            "User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
            "Host: maps.test:8080\r\n"
            "Proxy-Authorization: Basic dTpw\r\n\r\n");
}

TEST_F(ClientTest, ProxyFaultsSaySo) {
  TProxies proxies;
  proxies.http = ParseProxy("127.0.0.1:" + std::to_string(test::UnusedPort()));
  FClient.SetProxies(proxies);
#ifdef _WIN32
  EXPECT_EQ(Fetch(FClient, "http://maps.test/x"),
            "error: Proxy: Connection refused (Error #10061)");
#else
  EXPECT_EQ(Fetch(FClient, "http://maps.test/x"), "error: Proxy: Connection refused (Error #111)");
#endif
  // The proxy's own answer to plain http is the transfer's answer.
  proxies.http = ParseProxy("127.0.0.1:" + std::to_string(FServer.Port()));
  FClient.SetProxies(proxies);
  FServer.Add(test::SendAndClose(test::LengthResponse("502 Bad Gateway", "no")));
  EXPECT_EQ(Fetch(FClient, "http://maps.test/x"), "error: Bad Gateway");
}

TEST_F(ClientTest, HttpsThroughAProxyAsksForATunnel) {
  TProxies proxies;
  proxies.https = ParseProxy("http://u:p@127.0.0.1:" + std::to_string(FServer.Port()));
  FClient.SetProxies(proxies);
  FServer.Add(
      test::SendAndClose(test::LengthResponse("407 Proxy Authentication Required", "who are you")));
  EXPECT_EQ(Fetch(FClient, "https://maps.test/POI_files/x"),
            "error: Proxy: Proxy Authentication Required");
  ASSERT_EQ(FServer.Requests().size(), 1u);
  EXPECT_EQ(FServer.Requests()[0],
            "CONNECT maps.test:443 HTTP/1.0\r\nHost: maps.test:443\r\n"
            "Proxy-Authorization: Basic dTpw\r\n\r\n");
}

// How long the last answered Get waited for its answer's head: what tells a near server from a
// far one (TFetchPool's LoopsToRun).
TEST_F(ClientTest, LastAnswerWaitIsTheWaitForTheHead) {
  EXPECT_FALSE(FClient.LastAnswerWait()) << "none before a Get";
  // The head comes in pieces 150 ms apart: the wait takes at least one pause.
  FServer.Route("/slow", test::Dribble(test::LengthResponse("200 OK", "x"), 12, 150ms));
  FServer.Route("/gone", test::SendAndClose(""));
  FClient.Get(FServer.Url("/slow"));
  ASSERT_TRUE(FClient.LastAnswerWait());
  EXPECT_GE(*FClient.LastAnswerWait(), 150ms);
  const auto slow = *FClient.LastAnswerWait();
  // A Get that had no answer leaves the last one's.
  EXPECT_THROW(FClient.Get(FServer.Url("/gone")), EHttpError);
  EXPECT_EQ(FClient.LastAnswerWait(), slow);
}

}  // namespace
}  // namespace vornak::http
