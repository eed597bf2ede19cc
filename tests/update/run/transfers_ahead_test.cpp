// Transfers made ahead of the pass on the fetch pool: whatever the server does with the files
// fetched early (answers out of order, slowly, with errors, relocations, one connection at a
// time), and however busy the processors are, the log, the stored files and the counters are
// those of the pass that fetches one file at a time; a stop ends every transfer and leaves no
// temporary file; the memory the pass holds stays within its bound whatever the server sends.
#include "update/run/fetch_ahead.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/replacing_file.h"
#include "platform/http/fetch_pool.h"
#include "platform/http/http_client.h"
#include "run_test_support.h"
#include "tests/support/scripted_server.h"
#include "update/hash/file_digest.h"
#include "update/run/pass_profile.h"

namespace vornak::testing {
namespace {

using namespace std::chrono_literals;
using test::TScriptedServer;
namespace stdfs = std::filesystem;

// A host whose transfers are real ones, to a scripted server, through a fetch pool: the pass's
// own client at the turn, the pool's loops ahead. The body events of both kinds are recorded the
// same way, as "bodies <size>,<size>..." at the point the window would count them.
class THttpHost : public TFakeHost {
 public:
  THttpHost(std::string programDir, std::string serverBase, unsigned connections,
            std::size_t depth = http::THttpCli::kPipelineDepth,
            std::chrono::milliseconds stallLimit = 20s)
      : TFakeHost(std::move(programDir)),
        FServerBase(std::move(serverBase)),
        FPool(Settings(connections, depth, stallLimit)) {}

  std::string ServerBase() override { return FServerBase; }
  http::TFetchPool* FetchPool() override { return &FPool; }

  // The list as the session asks for it, within the pass's limit.
  http::TBodyBuffer HttpGetList(const std::string& address, std::uint64_t limit) override {
    TBodySizes bodies;
    TReport report{*this, bodies};
    Bind(FPool.Own(), bodies);
    http::THttpCli::TGetOptions options;
    options.bodyLimit = limit;
    return FPool.Own().Get(address, options);
  }

  http::TBodyBuffer HttpGet(const std::string& address) override {
    TBodySizes bodies;
    TReport report{*this, bodies};
    Bind(FPool.Own(), bodies);
    return FPool.Own().Get(address);
  }

  void HttpGetInto(const std::string& address, http::ABodySink& sink,
                   const std::string& extraFields) override {
    TBodySizes bodies;
    TReport report{*this, bodies};
    Bind(FPool.Own(), bodies);
    http::THttpCli::TGetOptions options;
    options.sink = &sink;
    options.extraFields = extraFields;
    FPool.Own().Get(address, options);
  }

  // As the session does: the kept bytes as one piece of data of the turn's own transfer.
  void BodyKept(std::uint64_t bytes) override {
    if (FPool.Own().OnDocData) FPool.Own().OnDocData(nullptr, static_cast<std::size_t>(bytes));
  }

  void ReplayBodyEvents(const TBodySizes& bodies) override {
    if (bodies.empty()) return;  // as no event at all
    std::string event = "bodies";
    for (const std::uint64_t size : bodies) event.append(" ").append(std::to_string(size));
    events.push_back(event);
  }

  // What the window's stop button does: the stop request, then every transfer aborted.
  void Stop() {
    userBreak = true;
    autoUpdate = false;
    FPool.AbortAll();
  }

 private:
  struct TReport {
    THttpHost& host;
    TBodySizes& bodies;
    ~TReport() {
      host.FPool.Own().OnDocBegin = nullptr;
      host.FPool.Own().OnDocData = nullptr;
      host.ReplayBodyEvents(bodies);
    }
  };

  static http::TFetchPool::TSettings Settings(unsigned connections, std::size_t depth,
                                              std::chrono::milliseconds stallLimit) {
    http::TFetchPool::TSettings settings;
    settings.connections = connections;
    settings.depth = depth;
    settings.stallLimit = stallLimit;
    settings.retryPauses = {10ms, 20ms};
    return settings;
  }

  static void Bind(http::THttpCli& client, TBodySizes& bodies) {
    client.OnDocBegin = [&bodies] { bodies.push_back(0); };
    client.OnDocData = [&bodies](const char*, std::size_t n) { bodies.back() += n; };
  }

  std::string FServerBase;
  http::TFetchPool FPool;
};

// "f" and a number: built by appending (g++ 12 at -O3 warns, wrongly, of an overlapping copy in
// a literal + std::to_string).
std::string Named(std::string_view stem, std::size_t number) {
  std::string name(stem);
  name.append(std::to_string(number));
  return name;
}

// A list of `count` entries "f0", "f1", ..., all with one digest, and their paths in `dir`: what
// the tests that drive the fetching ahead themselves hand it.
struct TNamedList {
  TNamedList(const TTempDir& dir, std::size_t count) {
    std::vector<TListEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
      entries.push_back({Named("f", i), std::string(kMd5A), "", ""});
      paths.push_back(dir / Named("f", i));
    }
    xml::TXmlDocument reader;
    LoadListFile(reader, ListXml(entries));
    ReadUpdateList(reader, list);
  }
  std::vector<std::string> paths;
  TUpdateInfo list;
};

std::string Pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7 + i / 251) % 200);
  return s;
}

// What a pass left behind, with the folder's own path taken out so that passes in two folders
// compare: the lines, the events but the transfers' own, the files under the folder, the mode.
struct TOutcome {
  std::vector<TLine> lines;
  std::vector<std::string> events;
  std::map<std::string, std::string> files;
  bool autoUpdate = false;
  bool operator==(const TOutcome&) const = default;
};

std::string Relative(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find(dir)) != std::string::npos;)
    text.replace(at, dir.size(), "");
  return text;
}

TOutcome OutcomeOf(const THttpHost& host, const TTempDir& dir) {
  TOutcome outcome;
  for (const TLine& line : host.lines)
    outcome.lines.push_back({line.colour, Relative(line.text, dir.Path())});
  for (const std::string& event : host.events) {
    if (event.rfind("get ", 0) != 0) outcome.events.push_back(Relative(event, dir.Path()));
  }
  for (const auto& item : stdfs::recursive_directory_iterator(dir.Path())) {
    if (!item.is_regular_file()) continue;
    outcome.files[stdfs::relative(item.path(), dir.Path()).generic_string()] =
        ReadFile(item.path().string()).value_or("?");
  }
  outcome.autoUpdate = host.autoUpdate;
  return outcome;
}

void PrintTo(const TOutcome& outcome, std::ostream* out) {
  for (const TLine& line : outcome.lines) *out << "\n  " << line;
  for (const std::string& event : outcome.events) *out << "\n  " << event;
  for (const auto& [name, content] : outcome.files)
    *out << "\n  " << name << " (" << content.size() << " bytes)";
  *out << "\n  auto=" << outcome.autoUpdate;
}

// A list whose files the server treats every way it can: quick and slow answers (later files
// done long before earlier ones), a failing status with a page, relocations, a body cut short,
// a file large enough to go to its temporary file, an XML file whose first line is rewritten
// (small, and large enough to be rewritten on its way to the file); and local files
// that match, differ, must only exist, or are protected.
class TScenario {
 public:
  // `kept`: the server answers what it can over HTTP/1.1 and keeps the connection for the next
  // request, so that requests go in flight; the slow, cut and endless answers still close.
  explicit TScenario(TScriptedServer& server, bool kept = false) : FServer(server), FKept(kept) {
    Add("slow.png", test::Dribble(test::LengthResponse("200 OK", Pattern(6000, 'a')), 1500, 60ms));
    Add("quick1.png", test::SendAndClose(test::LengthResponse("200 OK", Pattern(300, 'b'))));
    Add("missing.png",
        test::SendAndClose(test::LengthResponse("404 Not Found", "<html>no</html>")));
    Add("moved.png", test::SendAndClose(
                         test::RelocationResponse("302 Found", "/POI_files/elsewhere/moved.png")));
    FServer.Route("/POI_files/elsewhere/moved.png",
                  test::SendAndClose(test::ChunkedResponse("200 OK", Pattern(5000, 'c'), 700)));
    Add("cut.png", test::SendAndClose("HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nshort"));
    Add("large.bin", test::SendAndClose(test::LengthResponse(
                         "200 OK", Pattern(3 * TEntryBody::kMemoryLimit + 10, 'd'))));
    // No length: it goes to the file once it has grown past the limit in memory.
    Add("endless.bin", test::SendAndClose(test::CloseResponse(
                           "200 OK", Pattern(TEntryBody::kMemoryLimit + 77, 'f'))));
    Add("big.xml", test::SendAndClose(test::LengthResponse(
                       "200 OK", "\xEF\xBB\xBF<?y\r\n" + Pattern(TEntryBody::kMemoryLimit, 'g'))));
    Add("layout.xml",
        test::SendAndClose(test::LengthResponse("200 OK", "\xEF\xBB\xBF<?x\r\n<a/>\r\n")));
    Add("slow2.png", test::Dribble(test::LengthResponse("200 OK", Pattern(3000, 'e')), 1000, 40ms));
    Add("quick2.png", test::SendAndClose(test::LengthResponse("200 OK", "")));
  }

  std::string List() const {
    std::vector<TListEntry> entries;
    for (const std::string& name : FNames) entries.push_back({name, std::string(kMd5A), "", ""});
    entries.push_back({"same.png", std::string(kMd5A), "", ""});
    entries.push_back({"there.png", "exist", "", ""});
    entries.push_back({"eq2ui_mainhud_map.xml", std::string(kMd5A), "", ""});
    entries.push_back({"last.png", std::string(kMd5A), "", ""});
    return ListXml(entries);
  }

  // The local files before the pass.
  static void Prepare(const TTempDir& dir) {
    WriteFile(dir / "same.png", "a");
    WriteFile(dir / "there.png", "anything");
    WriteFile(dir / "eq2ui_mainhud_map.xml", "<mine/>");
    WriteFile(dir / "quick1.png", "old");
  }

 private:
  void Add(const std::string& name, test::TServerAction action) {
    if (FKept && action.kind == test::TServerAction::EKind::kSend &&
        action.bytes.rfind("HTTP/1.0 ", 0) == 0 &&
        action.bytes.find("Content-Length: ") != std::string::npos &&
        action.bytes.find("short") == std::string::npos) {
      action = test::SendAndKeep("HTTP/1.1" + action.bytes.substr(8));
    }
    std::string encoded;
    for (const char c : name) encoded += c == '.' ? std::string("%2E") : std::string(1, c);
    FServer.Route("/POI_files/" + encoded, std::move(action));
    FNames.push_back(name);
  }

  TScriptedServer& FServer;
  bool FKept;
  std::vector<std::string> FNames;
};

// `depth`: requests in flight on a loop's connection; `kept`: the scenario's server keeps its
// connections (TScenario); `mostAhead`: receives the most requests the server found behind the
// one it answered.
TOutcome RunScenario(unsigned connections, bool protection,
                     const std::function<void(TScriptedServer&)>& limit = {},
                     std::size_t depth = http::THttpCli::kPipelineDepth, bool kept = false,
                     std::size_t* mostAhead = nullptr) {
  TScriptedServer server;
  if (limit) limit(server);
  TScenario scenario(server, kept);
  server.Route("/POI_files/last%2Epng", test::SendAndClose(test::LengthResponse("200 OK", "last")));
  server.Route("/POI_files/extrafile_list.xml",
               test::SendAndClose(test::LengthResponse("200 OK", scenario.List())));
  TTempDir dir;
  TScenario::Prepare(dir);
  THttpHost host(dir.Path(), server.Url("/POI_files/"), connections, depth);
  host.protection = protection;
  RunUpdate(host);
  if (mostAhead != nullptr) {
    const std::vector<std::size_t> ahead = server.RequestsAhead();
    *mostAhead = ahead.empty() ? 0 : *std::max_element(ahead.begin(), ahead.end());
  }
  return OutcomeOf(host, dir);
}

TEST(TransfersAhead, SameOutcomeAsTheOneAtATimePass) {
  for (const bool protection : {false, true}) {
    SCOPED_TRACE(protection ? "protection on" : "protection off");
    const TOutcome oneAtATime = RunScenario(1, protection);
    // The table says what the one-at-a-time pass does; the rest must do just that.
    ASSERT_EQ(oneAtATime.lines.size(), 17u);
    EXPECT_EQ(oneAtATime.lines[3], (TLine{clRed, "missing.png - Not Found"}));
    EXPECT_EQ(oneAtATime.lines[5],
              (TLine{clRed, "cut.png - Connection closed before the whole body arrived"}));
    EXPECT_EQ(oneAtATime.files.at("large.bin").size(), 3 * TEntryBody::kMemoryLimit + 10);
    EXPECT_EQ(oneAtATime.files.at("endless.bin").size(), TEntryBody::kMemoryLimit + 77);
    EXPECT_EQ(oneAtATime.files.at("big.xml").substr(0, 7), "\xEF\xBB\xBF<?y\n");
    EXPECT_EQ(oneAtATime.files.at("layout.xml"), "\xEF\xBB\xBF<?x\n<a/>\r\n");
    EXPECT_FALSE(oneAtATime.autoUpdate);
    for (const unsigned connections : {2u, 4u, 8u}) {
      SCOPED_TRACE(connections);
      EXPECT_EQ(RunScenario(connections, protection), oneAtATime);
    }
  }
}

// The same table with requests in flight on the loops' connections, to a server that keeps them
// for what it can: the one-at-a-time pass's outcome all the same, and some requests did go in
// flight (the server read them behind the one it answered).
TEST(TransfersAhead, SameOutcomeWithRequestsInFlight) {
  const TOutcome oneAtATime = RunScenario(1, false, {}, 1, true);
  EXPECT_EQ(oneAtATime, RunScenario(1, false));
  std::size_t mostAhead = 0;
  for (const unsigned connections : {2u, 4u, 8u}) {
    for (const std::size_t depth :
         {std::size_t{1}, std::size_t{2}, http::THttpCli::kPipelineDepth}) {
      SCOPED_TRACE(std::to_string(connections) + " connections, " + std::to_string(depth) +
                   " in flight");
      std::size_t ahead = 0;
      EXPECT_EQ(RunScenario(connections, false, {}, depth, true, &ahead), oneAtATime);
      EXPECT_LT(ahead, depth);
      mostAhead = std::max(mostAhead, ahead);
    }
  }
  EXPECT_GT(mostAhead, 0u);
}

// A large file whose body is cut in its middle, twice, is asked for again
// from where it stopped each time and stored whole, at its turn and when it was fetched ahead;
// the byte counter of each request for the rest counts from the bytes kept.
TEST(TransfersAhead, ALargeBodyCutInItsMiddleIsAskedForFromWhereItStopped) {
  const std::string body = Pattern(3 * TEntryBody::kMemoryLimit + 10, 'r');
  const std::size_t size = body.size();
  const std::string head =
      "HTTP/1.1 200 OK\r\nETag: \"r1\"\r\nContent-Length: " + std::to_string(size) +
      "\r\nConnection: close\r\n\r\n";
  const auto rest = [&](std::size_t from) {
    return "HTTP/1.1 206 Partial Content\r\nETag: \"r1\"\r\nContent-Range: bytes " +
           std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size) +
           "\r\nContent-Length: " + std::to_string(size - from) + "\r\nConnection: close\r\n\r\n" +
           body.substr(from);
  };
  constexpr std::size_t kFirstCut = 1500000;
  constexpr std::size_t kSecondCut = 2500000;
  for (const unsigned connections : {1u, 3u}) {
    SCOPED_TRACE(connections);
    TTempDir dir;
    WriteFile(dir / "md5-of", body);
    const std::string md5 = FileDigestText(dir / "md5-of");
    std::remove((dir / "md5-of").c_str());
    TScriptedServer server;
    server.Route("/POI_files/extrafile_list.xml",
                 test::SendAndClose(test::LengthResponse(
                     "200 OK", ListXml({{"big.bin", md5, "", ""}, {"a.txt", "x", "", ""}}))));
    server.Route("/POI_files/a%2Etxt", test::SendAndClose(test::LengthResponse("200 OK", "a")));
    server.Add(test::SendAndClose(head + body.substr(0, kFirstCut)));
    server.Add(test::SendAndClose(
        rest(kFirstCut).substr(0, rest(kFirstCut).size() - (size - kSecondCut))));
    server.Add(test::SendAndClose(rest(kSecondCut)));
    THttpHost host(dir.Path(), server.Url("/POI_files/"), connections);
    RunUpdate(host);
    EXPECT_TRUE(ReadFile(dir / "big.bin") == body) << "the stored file is not the body";
    EXPECT_EQ(host.lines.back(), (TLine{clBlue, "Done."}));
    EXPECT_FALSE(Exists(fs::TemporaryPathFor(dir / "big.bin")));
    // The list, the whole body, the rest twice, the small file.
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    std::vector<std::string> ranges;
    for (const std::string& request : requests) {
      const std::size_t at = request.find("\r\nRange: ");
      if (at != std::string::npos) {
        ranges.push_back(request.substr(at + 2, request.find("\r\n", at + 2) - at - 2));
      }
    }
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "Range: bytes=" + std::to_string(kFirstCut) + "-");
    EXPECT_EQ(ranges[1], "Range: bytes=" + std::to_string(kSecondCut) + "-");
    // Each request for the rest counts from the bytes kept: the byte counter of the second shows
    // how much of the file had come when it was cut, that of the last the whole file.
    const std::vector<std::string> bodies(host.events.begin(), host.events.end());
    for (const std::size_t shown : {kFirstCut, kSecondCut, size}) {
      EXPECT_NE(std::find(bodies.begin(), bodies.end(), "bodies " + std::to_string(shown)),
                bodies.end())
          << shown;
    }
  }
}

// Two connections: while the one loop fetches a slow file and the turn waits for it, the turn's
// own connection fetches the files after it ahead, which their turns then take; the pass's
// outcome is the one-at-a-time pass's.
TEST(TransfersAhead, TurnsConnectionFetchesAheadWhileTheTurnWaits) {
  const std::string slowBody = Pattern(4000, 's');
  const auto run = [&](unsigned connections, bool* quickWhileSlow) {
    TScriptedServer server;
    std::vector<TListEntry> entries;
    const auto add = [&](const std::string& name, test::TServerAction action) {
      entries.push_back({name, std::string(kMd5A), "", ""});
      server.Route("/POI_files/" + name, std::move(action));
    };
    add("first", test::SendAndClose(test::LengthResponse("200 OK", "first")));
    add("slow", test::Dribble(test::LengthResponse("200 OK", slowBody), 500, 50ms));
    for (int i = 0; i < 3; ++i) {
      add(Named("quick", i), test::SendAndClose(test::LengthResponse("200 OK", Named("q", i))));
    }
    server.Route("/POI_files/extrafile_list.xml",
                 test::SendAndClose(test::LengthResponse("200 OK", ListXml(entries))));
    TTempDir dir;
    THttpHost host(dir.Path(), server.Url("/POI_files/"), connections);
    // The list, the first file, the slow one and the three quick ones: all asked for while the
    // slow one still arrives, when the turn's connection works ahead.
    auto watch = std::async(std::launch::async, [&] {
      const bool all = server.WaitForRequests(6, 20s);
      const std::vector<TScriptedServer::TSent> sent = server.SentLog();
      return all && (sent.empty() || sent.back().total < slowBody.size());
    });
    RunUpdate(host);
    const bool early = watch.get();
    if (quickWhileSlow != nullptr) *quickWhileSlow = early;
    return OutcomeOf(host, dir);
  };
  const TOutcome oneAtATime = run(1, nullptr);
  ASSERT_EQ(oneAtATime.lines.size(), 7u);
  EXPECT_EQ(oneAtATime.files.at("quick2"), "q2");
  bool quickWhileSlow = false;
  EXPECT_EQ(run(2, &quickWhileSlow), oneAtATime);
  EXPECT_TRUE(quickWhileSlow);
}

// Whichever connection the server takes first, the turn's or one ahead, and whether the server
// keeps the connections ahead open after their answers: every file, as one at a time.
TEST(TransfersAhead, ServerThatTakesOneConnectionAtATime) {
  const auto oneAtATime = [](TScriptedServer& server) { server.SetMaxOpen(1); };
  const TOutcome expected = RunScenario(1, false);
  struct TCase {
    unsigned connections;
    std::size_t depth;
    bool kept;
  };
  for (const TCase c : {TCase{4, http::THttpCli::kPipelineDepth, false},
                        TCase{4, http::THttpCli::kPipelineDepth, true}, TCase{8, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.connections) + " connections, " + std::to_string(c.depth) +
                 " in flight" + (c.kept ? ", kept" : ""));
    EXPECT_EQ(RunScenario(c.connections, false, oneAtATime, c.depth, c.kept), expected);
  }
}

// The turn's own transfer is refused by a server that takes one connection at a time while a
// transfer ahead holds that connection, stalled after its head and part of its body: the turn's
// retry ends that transfer at once instead of waiting for its stall limit, and the file it was
// for is fetched again at its own turn, a large body continued from the bytes it kept. The log,
// the byte counts and the files are the one-at-a-time pass's, long before the stall limit.
TEST(TransfersAhead, TurnsRetryEndsAStalledTransferAheadAtOnce) {
  constexpr std::chrono::milliseconds kStallLimit = 60s;
  constexpr std::chrono::milliseconds kWithin = 20s;
  struct TCase {
    const char* name;
    std::string body;
    std::size_t sentBeforeStall;  // the bytes of the body that come before the server falls silent
    bool kept;                    // large, with a validator: kept when cut
  };
  const TCase cases[] = {
      {"a small body, in memory", Pattern(3000, 's'), 1000, false},
      {"a large body, kept for resuming", Pattern(3 * TEntryBody::kMemoryLimit + 10, 'k'),
       2 * TEntryBody::kMemoryLimit, true},
  };
  // One pass; `requests` gets the server's. With one connection the stalled file is answered
  // whole at its turn. With two, the loop's transfer of it stalls; the turn's first request waits
  // until that transfer holds the server's one connection (and, for a body kept, until the bytes
  // sent before the stall are in its temporary file), and the file's next request is then
  // answered: whole, or the rest of what was kept.
  const auto run = [&](const TCase& c, unsigned connections, std::vector<std::string>& requests) {
    const std::string size = std::to_string(c.body.size());
    const std::string head = "HTTP/1.1 200 OK\r\nETag: \"r1\"\r\nContent-Length: " + size +
                             "\r\nConnection: close\r\n\r\n";
    const std::string rest =
        "HTTP/1.1 206 Partial Content\r\nETag: \"r1\"\r\nContent-Range: bytes " +
        std::to_string(c.sentBeforeStall) + "-" + std::to_string(c.body.size() - 1) + "/" + size +
        "\r\nContent-Length: " + std::to_string(c.body.size() - c.sentBeforeStall) +
        "\r\nConnection: close\r\n\r\n" + c.body.substr(c.sentBeforeStall);
    TTempDir dir;
    // The list names the stalled file's digest: a body continued from kept bytes is stored
    // only when it is the list's file.
    WriteFile(dir / "md5-of", c.body);
    const std::string md5 = FileDigestText(dir / "md5-of");
    std::remove((dir / "md5-of").c_str());
    TScriptedServer server;
    server.SetMaxOpen(1);
    const std::vector<TListEntry> entries = {
        {"first", std::string(kMd5A), "", ""},
        {"stalled", md5, "", ""},
        {"next", std::string(kMd5A), "", ""},
    };
    server.Route("/POI_files/extrafile_list.xml",
                 test::SendAndClose(test::LengthResponse("200 OK", ListXml(entries))));
    server.Route("/POI_files/first", test::SendAndClose(test::LengthResponse("200 OK", "first")));
    server.Route("/POI_files/next", test::SendAndClose(test::LengthResponse("200 OK", "next")));
    server.Route("/POI_files/stalled",
                 connections == 1 ? test::SendAndClose(head + c.body)
                                  : test::Stall(head + c.body.substr(0, c.sentBeforeStall)));
    struct THeldHost : THttpHost {
      using THttpHost::THttpHost;
      std::function<void(const std::string&)> beforeGet;
      void HttpGetInto(const std::string& address, http::ABodySink& sink,
                       const std::string& extraFields) override {
        if (beforeGet) beforeGet(address);
        THttpHost::HttpGetInto(address, sink, extraFields);
      }
    } host(dir.Path(), server.Url("/POI_files/"), connections, http::THttpCli::kPipelineDepth,
           kStallLimit);
    bool stalledAhead = connections == 1;
    if (connections > 1) {
      host.beforeGet = [&](const std::string& address) {
        if (address != server.Url("/POI_files/first")) return;
        // The list's request and the stalled one.
        stalledAhead = server.WaitForRequests(2, kWithin);
        const std::string temporary = fs::TemporaryPathFor(dir / "stalled");
        for (int i = 0; i < 20000 && c.kept && stalledAhead &&
                        fs::RegularFileSize(temporary) != c.sentBeforeStall;
             ++i) {
          std::this_thread::sleep_for(1ms);
        }
        if (c.kept)
          stalledAhead = stalledAhead && fs::RegularFileSize(temporary) == c.sentBeforeStall;
        server.Route("/POI_files/stalled", test::SendAndClose(c.kept ? rest : head + c.body));
      };
    }
    auto pass = std::async(std::launch::async, [&] { RunUpdate(host); });
    EXPECT_EQ(pass.wait_for(kWithin), std::future_status::ready)
        << "the pass waited for the stalled transfer ahead";
    pass.get();
    EXPECT_TRUE(stalledAhead) << "the transfer ahead did not stall as the test meant";
    requests = server.Requests();
    return OutcomeOf(host, dir);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> requests;
    const TOutcome oneAtATime = run(c, 1, requests);
    const std::vector<TLine> lines = {
        {clNoticeGreen, "Download Update information files..."},
        {clBlue, "first - Updated"},
        {clBlue, "stalled - Updated"},
        {clBlue, "next - Updated"},
        {clBlue, "Done."},
    };
    EXPECT_EQ(oneAtATime.lines, lines);
    EXPECT_EQ(oneAtATime.files.at("stalled"), c.body);
    EXPECT_EQ(run(c, 2, requests), oneAtATime);
    // The stalled file was asked for ahead and again at its turn, the second time for the rest
    // of a body kept.
    std::vector<std::string> asked;
    for (const std::string& request : requests) {
      if (request.rfind("GET /POI_files/stalled ", 0) == 0) asked.push_back(request);
    }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].find("\r\nRange: bytes=" + std::to_string(c.sentBeforeStall) + "-\r\n") !=
                  std::string::npos,
              c.kept)
        << asked[1];
  }
}

TEST(TransfersAhead, EveryFileAheadIsFetchedOnceAndNoMoreConnectionsThanAllowed) {
  TScriptedServer server;
  std::vector<TListEntry> entries;
  for (int i = 0; i < 40; ++i) {
    const std::string name = Named("f", i);
    entries.push_back({name, std::string(kMd5A), "", ""});
    server.Route("/POI_files/" + name, test::Dribble(test::LengthResponse("200 OK", "a"), 10,
                                                     std::chrono::milliseconds(i % 3)));
  }
  server.Route("/POI_files/extrafile_list.xml",
               test::SendAndClose(test::LengthResponse("200 OK", ListXml(entries))));
  TTempDir dir;
  THttpHost host(dir.Path(), server.Url("/POI_files/"), 4);
  RunUpdate(host);
  EXPECT_TRUE(host.autoUpdate);
  EXPECT_EQ(host.lines.back(), (TLine{clBlue, "Done."}));
  EXPECT_EQ(server.Requests().size(), 41u);
  EXPECT_LE(server.PeakOpen(), 4u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(ReadFile(dir / Named("f", i)), "a");
}

TEST(TransfersAhead, StopEndsEveryTransferAndLeavesNothingOfThem) {
  TScriptedServer server;
  std::vector<TListEntry> entries;
  server.Route("/POI_files/first", test::SendAndClose(test::LengthResponse("200 OK", "a")));
  entries.push_back({"first", std::string(kMd5A), "", ""});
  for (int i = 0; i < 6; ++i) {
    const std::string name = Named("stalled", i);
    entries.push_back({name, std::string(kMd5A), "", ""});
    server.Route("/POI_files/" + name,
                 test::Stall("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nab"));
  }
  server.Route("/POI_files/extrafile_list.xml",
               test::SendAndClose(test::LengthResponse("200 OK", ListXml(entries))));
  TTempDir dir;
  THttpHost host(dir.Path(), server.Url("/POI_files/"), 4);
  auto pass = std::async(std::launch::async, [&] { RunUpdate(host); });
  // The list, the first file and the stalled ones: the turn's and those ahead.
  ASSERT_TRUE(server.WaitForRequests(5, 20s));
  std::this_thread::sleep_for(50ms);
  host.Stop();
  ASSERT_EQ(pass.wait_for(20s), std::future_status::ready);
  pass.get();
  const std::vector<TLine> expected = {
      {clNoticeGreen, "Download Update information files..."},
      {clBlue, dir / "first - Updated"},
      {clRed, dir / "stalled0 - Connection aborted on request"},
  };
  EXPECT_EQ(host.lines, expected);
  EXPECT_FALSE(host.autoUpdate);
  std::vector<std::string> left;
  for (const auto& item : stdfs::directory_iterator(dir.Path())) {
    if (item.is_regular_file()) left.push_back(item.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"first"});
}

// What the transfers ahead hand the pool's loops, taken here by loops of the test's own that
// "fetch" at once: a body of a given size written into the job's sink.
TEST(TransfersAhead, BodiesHeldAheadStayWithinTheirBound) {
  TTempDir dir;
  constexpr std::size_t kBodySize = std::size_t{512} << 10;  // held in memory
  TNamedList named(dir, 100);
  const TUpdateInfo& list = named.list;
  ASSERT_EQ(list.Count(), 100u);
  TPassEntries pass(named.paths);
  TDigestAhead digests(pass, 2, nullptr);
  // The pass is at its first entry before anything is fetched ahead.
  digests.Reach(0);
  TFetchAhead::TSettings settings;
  settings.address = [](std::size_t i) { return Named("f", i); };
  TFetchAhead ahead(list, pass, digests, settings);
  constexpr unsigned kLoops = 3;
  std::atomic<std::size_t> started{0};
  std::vector<std::thread> loops;
  // The loops end with the test, whatever way it ends.
  struct TJoin {
    TFetchAhead& ahead;
    std::vector<std::thread>& loops;
    ~TJoin() {
      ahead.End();
      for (std::thread& loop : loops) {
        if (loop.joinable()) loop.join();
      }
    }
  } join{ahead, loops};
  for (unsigned k = 0; k < kLoops; ++k) {
    loops.emplace_back([&] {
      http::TFetchPool::TJob job;
      while (ahead.NextJob(job)) {
        started.fetch_add(1);
        job.onBegin();
        job.options.sink->Begin(kBodySize);
        const std::string body(kBodySize, 'x');
        job.options.sink->Write(body.data(), body.size());
        job.onData(nullptr, kBodySize);
        job.done(nullptr);
        job = {};
      }
    });
  }
  // The loops run ahead until the bodies waiting fill the budget, then wait.
  const std::size_t most = (TFetchAhead::kHeldBudget + kBodySize - 1) / kBodySize + kLoops;
  for (int i = 0; i < 200 && started.load() < most; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_GE(started.load(), TFetchAhead::kHeldBudget / kBodySize);
  EXPECT_LE(started.load(), most);
  // Taking bodies at their turns lets the loops go on, and each entry gets its own.
  for (std::size_t i = 1; i < 100; ++i) {
    // A turn that comes before any loop has claimed its entry fetches the entry itself; here
    // each turn waits until a loop has fetched it, so that every entry comes from them.
    for (int k = 0; k < 5000 && pass[i].stage.load() != TPassEntry::EStage::Fetched; ++k)
      std::this_thread::sleep_for(1ms);
    ahead.Report(i - 1);
    digests.Reach(i);
    TFetched fetched;
    ASSERT_TRUE(ahead.Take(i, Named("f", i), dir / Named("f", i), fetched)) << i;
    EXPECT_TRUE(fetched.ok);
    ASSERT_TRUE(fetched.body);
    EXPECT_EQ(fetched.body->HeldInMemory(), kBodySize);
    EXPECT_EQ(fetched.bodies, TBodySizes{kBodySize});
  }
  EXPECT_EQ(started.load(), 99u);
}

// A loop whose next entry's digest is still being made waits for it, and is woken by what ends
// the wait: the digest made (the entry then fetched at once if it needs a download), the pass
// reaching the entry, or the end of the fetching ahead (as after a stop). The test plays the
// digest helper: its entries are Digesting before the real helper starts, which then skips them.
TEST(TransfersAhead, LoopWaitingForADigestIsWokenByWhatEndsTheWait) {
  enum class EWake { DigestMade, PassReached, Ended };
  struct TCase {
    EWake wake;
    bool fetched;  // the loop has a job for the entry
  };
  const TCase cases[] = {
      {EWake::DigestMade, true},
      {EWake::PassReached, false},
      {EWake::Ended, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.wake));
    TTempDir dir;
    TNamedList named(dir, 2);
    const TUpdateInfo& list = named.list;
    TPassEntries pass(named.paths);
    for (std::size_t i = 0; i < pass.Count(); ++i)
      pass[i].stage.store(TPassEntry::EStage::Digesting);
    TDigestAhead digests(pass, 1, nullptr);
    digests.WaitForHelpers();
    // The pass is at its first entry; the second is what the loop waits for.
    pass[0].stage.store(TPassEntry::EStage::Turn);
    if (c.wake == EWake::PassReached) pass[1].stage.store(TPassEntry::EStage::Listed);
    std::atomic<bool> stopped{false};
    TFetchAhead::TSettings settings;
    settings.address = [](std::size_t i) { return Named("f", i); };
    settings.stopRequested = [&] { return stopped.load(); };
    TFetchAhead ahead(list, pass, digests, settings);
    std::promise<bool> took;
    std::future<bool> result = took.get_future();
    std::thread loop([&] {
      http::TFetchPool::TJob job;
      const bool got = ahead.NextJob(job);
      // A job taken is finished as a loop would: the entry's body stays empty.
      if (got) job.done(std::make_exception_ptr(std::runtime_error("not fetched")));
      took.set_value(got);
    });
    struct TJoin {
      TFetchAhead& ahead;
      std::thread& loop;
      ~TJoin() {
        ahead.End();
        loop.join();
      }
    } join{ahead, loop};
    EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout) << "the loop did not wait";
    switch (c.wake) {
      case EWake::DigestMade:
        // No local file: a download is needed.
        pass[1].hint.copy = TLocalCopy::None;
        pass[1].earlyUsable = true;
        pass[1].stage.store(TPassEntry::EStage::Checked);
        pass.Moved(1);
        break;
      case EWake::PassReached:
        digests.Reach(1);
        break;
      case EWake::Ended:
        stopped.store(true);
        ahead.End();
        break;
    }
    // Woken by the move, well before the wait's own timeout would let it look again.
    ASSERT_EQ(result.wait_for(TFetchAhead::kStopSeenWithin / 2), std::future_status::ready);
    EXPECT_EQ(result.get(), c.fetched);
    EXPECT_EQ(ahead.Started(), c.fetched ? 1u : 0u);
  }
}

// Loops that found kHeldEntries bodies waiting start again only once a quarter of them have been
// taken, not at every one: woken at every body, they would start one transfer each in turn.
TEST(TransfersAhead, LoopsHeldByTheBudgetsStartAgainOnceAQuarterIsFree) {
  constexpr std::size_t kHeld = TFetchAhead::kHeldEntries;
  const std::size_t count = kHeld + kHeld / 2;
  TTempDir dir;
  TNamedList named(dir, count);
  const TUpdateInfo& list = named.list;
  const std::vector<std::string>& paths = named.paths;
  TPassEntries pass(paths);
  for (std::size_t i = 0; i < pass.Count(); ++i) {
    // No local file: every entry needs a download.
    pass[i].hint.copy = TLocalCopy::None;
    pass[i].earlyUsable = true;
    pass[i].stage.store(TPassEntry::EStage::Checked);
  }
  TDigestAhead digests(pass, 1, nullptr);
  digests.WaitForHelpers();
  pass[0].stage.store(TPassEntry::EStage::Turn);
  TFetchAhead::TSettings settings;
  settings.address = [](std::size_t i) { return Named("f", i); };
  TFetchAhead ahead(list, pass, digests, settings);
  // A loop that finishes each job at once, its body empty.
  std::thread loop([&] {
    http::TFetchPool::TJob job;
    while (ahead.NextJob(job)) job.done(nullptr);
  });
  struct TJoin {
    TFetchAhead& ahead;
    std::thread& loop;
    ~TJoin() {
      ahead.End();
      loop.join();
    }
  } join{ahead, loop};
  const auto startedReaches = [&](std::size_t started) {
    for (int i = 0; i < 10000 && ahead.Started() < started; ++i) std::this_thread::sleep_for(1ms);
    return ahead.Started() >= started;
  };
  ASSERT_TRUE(startedReaches(kHeld));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ahead.Started(), kHeld) << "no transfer starts while the budgets are full";
  // The turn takes the bodies one by one: up to three quarters still waiting, nothing starts.
  std::size_t index = 1;
  const auto take = [&] {
    TFetched fetched;
    EXPECT_TRUE(ahead.Take(index, Named("f", index), paths[index], fetched));
    ahead.Report(index);
    ++index;
  };
  while (index < kHeld / 4) take();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ahead.Started(), kHeld) << "a loop woke before a quarter was free";
  take();  // a quarter free now
  EXPECT_TRUE(startedReaches(kHeld + 1)) << "the loop was not woken by the room";
}

// A body under a budget holds in memory only what the budget gives; one that finds no room goes
// on in its temporary file, with every byte; what it took is given back when it lets it go.
TEST(TransfersAhead, BodyUnderABudgetGoesToItsFileWhenItHasNoRoom) {
  const std::string bytes = Pattern(300 << 10, 'u');
  const struct {
    std::size_t budget;
    bool onFile;
  } cases[] = {{std::size_t{1} << 20, false}, {100 << 10, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    TTempDir dir;
    TBodyBudget budget(c.budget);
    {
      auto body = std::make_unique<TEntryBody>(dir / "u", false);
      body->ChargeTo(&budget);
      body->Begin(std::nullopt);  // no length: it grows as it comes
      body->Write(bytes.data(), bytes.size());
      body->Ended();
      EXPECT_EQ(body->OnFile(), c.onFile);
      EXPECT_EQ(budget.Used(), c.onFile ? 0 : bytes.size());
      EXPECT_LE(budget.Peak(), c.budget);
      EXPECT_EQ(body->Store(std::nullopt), TStoreOutcome::Stored);
    }
    EXPECT_EQ(budget.Used(), 0u);
    EXPECT_EQ(ReadFile(dir / "u"), bytes);
  }
}

#ifndef _WIN32

// Processors kept busy by spinning child processes, the test process held to the same ones, for
// the life of the object: the pass's threads then wait for processor time as on a loaded
// machine.
class TBusyProcessors {
 public:
  explicit TBusyProcessors(unsigned count) {
    sched_getaffinity(0, sizeof FOld, &FOld);
    cpu_set_t held;
    CPU_ZERO(&held);
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &FOld)) {
        CPU_SET(cpu, &held);
        ++taken;
      }
    }
    sched_setaffinity(0, sizeof held, &held);
    for (unsigned k = 0; k < taken; ++k) {
      const pid_t child = fork();
      if (child == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (child > 0) FChildren.push_back(child);
    }
  }
  ~TBusyProcessors() {
    for (const pid_t child : FChildren) kill(child, SIGKILL);
    for (const pid_t child : FChildren) waitpid(child, nullptr, 0);
    sched_setaffinity(0, sizeof FOld, &FOld);
  }
  TBusyProcessors(const TBusyProcessors&) = delete;
  TBusyProcessors& operator=(const TBusyProcessors&) = delete;

 private:
  cpu_set_t FOld;
  std::vector<pid_t> FChildren;
};

TEST(TransfersAhead, SameOutcomeWithTheProcessorsKeptBusy) {
  const TOutcome oneAtATime = RunScenario(1, false);
  TBusyProcessors busy(2);
  for (const unsigned connections : {1u, 6u}) {
    SCOPED_TRACE(connections);
    EXPECT_EQ(RunScenario(connections, false), oneAtATime);
  }
}

// Peak resident memory since the last reset (Linux: VmHWM, reset through clear_refs).
long long ResetPeakKiB() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return 0;
}
long long PeakKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long long value = -1;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return value;
}
long long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;  // the sanitizers keep freed memory for their checks
#else
constexpr bool kMeasuresMemory = true;
#endif

// Runs a pass over one connection or several while a stop comes once `stopWhen` says so.
void RunUntil(THttpHost& host, const std::function<bool()>& stopWhen) {
  auto pass = std::async(std::launch::async, [&] { RunUpdate(host); });
  for (int i = 0; i < 20000 && !stopWhen(); ++i) std::this_thread::sleep_for(1ms);
  host.Stop();
  ASSERT_EQ(pass.wait_for(30s), std::future_status::ready);
  pass.get();
}

std::vector<std::string> FilesIn(const TTempDir& dir) {
  std::vector<std::string> names;
  for (const auto& item : stdfs::directory_iterator(dir.Path())) {
    if (item.is_regular_file()) names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TransfersAhead, EndlessBodyGoesToItsTemporaryFileAndAStopRemovesIt) {
  for (const unsigned connections : {1u, 4u}) {
    SCOPED_TRACE(connections);
    TScriptedServer server;
    server.Route("/POI_files/endless", test::Endless("HTTP/1.0 200 OK\r\n\r\n"));
    server.Route("/POI_files/extrafile_list.xml",
                 test::SendAndClose(test::LengthResponse(
                     "200 OK", ListXml({{"endless", std::string(kMd5A), "", ""}}))));
    TTempDir dir;
    THttpHost host(dir.Path(), server.Url("/POI_files/"), connections);
    const std::string temporary = fs::TemporaryPathFor(dir / "endless");
    ResetPeakKiB();
    const long long before = ResidentKiB();
    // Stopped once 96 MiB of the body are in the temporary file.
    RunUntil(host, [&] {
      std::error_code ignored;
      return stdfs::file_size(temporary, ignored) >= (std::uintmax_t{96} << 20) && !ignored;
    });
    EXPECT_GE(host.lines.size(), 2u);
    EXPECT_EQ(host.lines.back(), (TLine{clRed, dir / "endless - Connection aborted on request"}));
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{}) << "the temporary file is removed";
    if (kMeasuresMemory) {
      EXPECT_LT(PeakKiB() - before, 32 << 10) << "KiB held while 96 MiB arrived";
    }
  }
}

// Requests in flight on every connection, each answered with a body just under the size that
// goes to a temporary file, and last one body without end, while the turn is held at its first
// file: the bodies fetched ahead pile up, and what they hold in memory stays within their one
// budget (the pass's own account of it, and the process's peak resident memory), the rest going
// to temporary files, which the stop removes.
TEST(TransfersAhead, BodiesInFlightStayWithinOneBound) {
  TScriptedServer server;
  std::vector<TListEntry> entries;
  const auto add = [&](const std::string& name, test::TServerAction action) {
    entries.push_back({name, std::string(kMd5A), "", ""});
    server.Route("/POI_files/" + name, std::move(action));
  };
  // The turn's own file: a second and more in coming.
  add("first", test::Dribble(test::LengthResponse("200 OK", Pattern(3000, 'a')), 100, 100ms));
  const std::string body = Pattern(TEntryBody::kMemoryLimit - 1, 'm');
  constexpr int kFiles = 64;
  for (int i = 0; i < kFiles; ++i) {
    add(Named("m", i), test::SendAndKeep("HTTP/1.1 200 OK\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  // Asked for last, behind the others.
  add("endless", test::Endless("HTTP/1.1 200 OK\r\n\r\n"));
  server.Route("/POI_files/extrafile_list.xml",
               test::SendAndKeep(
                   test::LengthResponse("200 OK", ListXml(entries)).replace(0, 8, "HTTP/1.1")));
  TTempDir dir;
  TPassProfile profile;
  struct TProfiledHost : THttpHost {
    using THttpHost::THttpHost;
    TPassProfile* profile = nullptr;
    TPassProfile* Profile() override { return profile; }
  } host(dir.Path(), server.Url("/POI_files/"), 8);
  host.profile = &profile;
  ResetPeakKiB();
  const long long before = ResidentKiB();
  // Stopped once bodies too many for the budget have gone to their temporary files and the
  // endless body has grown well past the limit.
  RunUntil(host, [&] {
    int spilled = 0;
    bool endless = false;
    for (const auto& item : stdfs::directory_iterator(dir.Path())) {
      const std::string name = item.path().filename().string();
      std::error_code ignored;
      const std::uintmax_t size = item.file_size(ignored);
      if (ignored || !fs::IsTemporaryName(name)) continue;
      if (name.rfind(".m", 0) == 0 && size == body.size()) ++spilled;
      if (name.rfind(".endless", 0) == 0 && size >= (std::uintmax_t{8} << 20)) endless = true;
    }
    return spilled >= 8 && endless;
  });
  EXPECT_FALSE(host.autoUpdate);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{}) << "every temporary file is removed";
  const std::size_t budget = TFetchAhead::kHeldBudget;
  const auto held = static_cast<std::size_t>(profile.heldPeak.load());
  EXPECT_LE(held, budget);
  // The bodies did fill it: those that found no room went to their files.
  EXPECT_GE(held, budget - TEntryBody::kChargeStep);
  if (kMeasuresMemory) {
    // The budget, a buffer per connection and the turn's body, with room for the rest of the
    // process's own and the allocator's (measured 35-44 MiB; without the budget, 60-75 MiB).
    EXPECT_LT(PeakKiB() - before, 52 << 10) << "KiB held while 64 MiB of bodies arrived";
  }
}

TEST(TransfersAhead, StopDuringABurstLeavesNoTemporaryFile) {
  // Large files fetched at once on the pool's five loops (and the turn's own connection), each
  // stalled after its first megabytes: their bodies are in their temporary files when the stop
  // comes. A turn whose file is being fetched ahead takes that transfer over instead of asking
  // again.
  TScriptedServer server;
  std::vector<TListEntry> entries;
  const std::string part(TEntryBody::kMemoryLimit * 2, 'p');
  for (int i = 0; i < 6; ++i) {
    const std::string name = Named("big", i);
    entries.push_back({name, std::string(kMd5A), "", ""});
    server.Route("/POI_files/" + name,
                 test::Stall("HTTP/1.1 200 OK\r\nContent-Length: 99999999\r\n\r\n" + part));
  }
  server.Route("/POI_files/extrafile_list.xml",
               test::SendAndClose(test::LengthResponse("200 OK", ListXml(entries))));
  TTempDir dir;
  THttpHost host(dir.Path(), server.Url("/POI_files/"), 6);
  RunUntil(host, [&] {
    int partial = 0;
    for (const auto& item : stdfs::directory_iterator(dir.Path())) {
      std::error_code ignored;
      if (fs::IsTemporaryName(item.path().filename().string()) &&
          item.file_size(ignored) >= part.size())
        ++partial;
    }
    return partial >= 5;
  });
  const std::vector<TLine> expected = {
      {clNoticeGreen, "Download Update information files..."},
      {clRed, dir / "big0 - Connection aborted on request"},
  };
  EXPECT_EQ(host.lines, expected);
  EXPECT_FALSE(host.autoUpdate);
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{});
  // Five or six files (the turn's own and the loops' five), none asked for twice.
  std::set<std::string> asked;
  for (const std::string& request : server.Requests())
    asked.insert(request.substr(0, request.find('\r')));
  EXPECT_EQ(asked.size(), server.Requests().size());
  EXPECT_GE(asked.size(), 6u);
}

TEST(TransfersAhead, HugeListFailsWithAClearLineWithinItsBound) {
  for (const unsigned connections : {1u, 6u}) {
    SCOPED_TRACE(connections);
    TScriptedServer server;
    server.Route("/POI_files/extrafile_list.xml",
                 test::Endless("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<Files>"));
    TTempDir dir;
    THttpHost host(dir.Path(), server.Url("/POI_files/"), connections);
    ResetPeakKiB();
    const long long before = ResidentKiB();
    RunUpdate(host);
    const std::vector<TLine> expected = {
        {clNoticeGreen, "Download Update information files..."},
        {clRed, server.Url("/POI_files/extrafile_list.xml") + " - Update list larger than 64 MiB"},
    };
    EXPECT_EQ(host.lines, expected);
    EXPECT_FALSE(host.autoUpdate);
    if (kMeasuresMemory) {
      EXPECT_LT(PeakKiB() - before, 96 << 10) << "KiB held for a list without end";
    }
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace vornak::testing
