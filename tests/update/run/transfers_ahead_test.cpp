// Transfers made ahead of the pass: whatever the server does with the files fetched early (answers
// out of order, slowly, with errors, relocations, one connection at a time), the log, the stored
// files and the counters are those of the pass that fetches one file at a time; a stop ends every
// transfer; the bodies held ahead stay within their bound.
#include "update/transfers_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_client.h"
#include "run_test_support.h"
#include "tests/support/scripted_server.h"

namespace vornak::testing {
namespace {

using namespace std::chrono_literals;
using test::TScriptedServer;
namespace stdfs = std::filesystem;

// A host whose transfers are real ones, to a scripted server: the pass's own client at the turn,
// one client per helper ahead. The body events of both kinds are recorded the same way, as
// "bodies <size>,<size>..." at the point the window would count them.
class THttpHost : public TFakeHost {
 public:
  THttpHost(std::string programDir, std::string serverBase, unsigned connections)
      : TFakeHost(std::move(programDir)), FServerBase(std::move(serverBase)) {
    FConnections = connections;
    for (unsigned k = 0; k <= connections; ++k) {
      auto client = std::make_unique<http::THttpCli>();
      client->SetStallLimit(20s);
      client->SetRetryPauses({10ms, 20ms});
      client->SetKeepAlive(connections > 1);
      FClients.push_back(std::move(client));
    }
  }

  std::string ServerBase() override { return FServerBase; }
  unsigned TransferConnections() override { return FConnections; }

  http::TBodyBuffer HttpGet(const std::string& address) override {
    http::THttpCli& own = *FClients.back();
    TBodySizes bodies;
    Bind(own, bodies);
    struct TReport {
      THttpHost& host;
      TBodySizes& bodies;
      ~TReport() { host.ReplayBodyEvents(bodies); }
    } report{*this, bodies};
    return own.Get(address);
  }

  http::TBodyBuffer AheadGet(unsigned slot, const std::string& address, TBodySizes& bodies,
                             std::uint64_t bodyLimit,
                             const std::function<bool()>& cancelled) override {
    http::THttpCli& client = *FClients.at(slot);
    Bind(client, bodies);
    http::THttpCli::TGetOptions options;
    options.cancelled = cancelled;
    options.bodyLimit = bodyLimit;
    return client.Get(address, options);
  }

  void AbortAhead() override {
    for (std::size_t k = 0; k + 1 < FClients.size(); ++k) FClients[k]->Abort();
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
    FClients.back()->Abort();
    AbortAhead();
  }

 private:
  static void Bind(http::THttpCli& client, TBodySizes& bodies) {
    client.OnDocBegin = [&bodies] { bodies.push_back(0); };
    client.OnDocData = [&bodies](const char*, std::size_t n) { bodies.back() += n; };
  }

  std::string FServerBase;
  unsigned FConnections;
  std::vector<std::unique_ptr<http::THttpCli>> FClients;
};

// "f" and a number: built by appending (g++ 12 at -O3 warns, wrongly, of an overlapping copy in
// a literal + std::to_string).
std::string Named(std::string_view stem, std::size_t number) {
  std::string name(stem);
  name.append(std::to_string(number));
  return name;
}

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
// a file too large to hold ahead, an XML file whose first line is rewritten; and local files
// that match, differ, must only exist, or are protected.
class TScenario {
 public:
  explicit TScenario(TScriptedServer& server) : FServer(server) {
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
                         "200 OK", Pattern(TTransfersAhead::kBodyLimit + 10, 'd'))));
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
    std::string encoded;
    for (const char c : name) encoded += c == '.' ? std::string("%2E") : std::string(1, c);
    FServer.Route("/POI_files/" + encoded, std::move(action));
    FNames.push_back(name);
  }

  TScriptedServer& FServer;
  std::vector<std::string> FNames;
};

TOutcome RunScenario(unsigned connections, bool protection,
                     const std::function<void(TScriptedServer&)>& limit = {}) {
  TScriptedServer server;
  if (limit) limit(server);
  TScenario scenario(server);
  server.Route("/POI_files/last%2Epng", test::SendAndClose(test::LengthResponse("200 OK", "last")));
  server.Route("/POI_files/extrafile_list.xml",
               test::SendAndClose(test::LengthResponse("200 OK", scenario.List())));
  TTempDir dir;
  TScenario::Prepare(dir);
  THttpHost host(dir.Path(), server.Url("/POI_files/"), connections);
  host.protection = protection;
  RunUpdate(host);
  return OutcomeOf(host, dir);
}

TEST(TransfersAhead, SameOutcomeAsTheOneAtATimePass) {
  for (const bool protection : {false, true}) {
    SCOPED_TRACE(protection ? "protection on" : "protection off");
    const TOutcome oneAtATime = RunScenario(1, protection);
    // The table says what the one-at-a-time pass does; the rest must do just that.
    ASSERT_EQ(oneAtATime.lines.size(), 15u);
    EXPECT_EQ(oneAtATime.lines[3], (TLine{clRed, "missing.png - Not Found"}));
    EXPECT_EQ(oneAtATime.lines[5],
              (TLine{clRed, "cut.png - Connection closed before the whole body arrived"}));
    EXPECT_EQ(oneAtATime.files.at("large.bin").size(), TTransfersAhead::kBodyLimit + 10);
    EXPECT_EQ(oneAtATime.files.at("layout.xml"), "\xEF\xBB\xBF<?x\n<a/>\r\n");
    EXPECT_FALSE(oneAtATime.autoUpdate);
    for (const unsigned connections : {2u, 4u, 8u}) {
      SCOPED_TRACE(connections);
      EXPECT_EQ(RunScenario(connections, protection), oneAtATime);
    }
  }
}

TEST(TransfersAhead, ServerThatTakesOneConnectionAtATime) {
  const auto oneAtATime = [](TScriptedServer& server) { server.SetMaxOpen(1); };
  const TOutcome expected = RunScenario(1, false);
  EXPECT_EQ(RunScenario(4, false, oneAtATime), expected);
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

// A host whose transfers ahead are counted and answered at once with a body of a given size,
// to watch how far the helpers run ahead of a pass that stays at its first entry.
class TCountingHost : public TFakeHost {
 public:
  using TFakeHost::TFakeHost;
  http::TBodyBuffer AheadGet(unsigned, const std::string&, TBodySizes& bodies, std::uint64_t,
                             const std::function<bool()>&) override {
    started.fetch_add(1);
    bodies.push_back(bodySize);
    return BodyOf(std::string(bodySize, 'x'));
  }
  std::size_t bodySize = 0;
  std::atomic<std::size_t> started{0};
};

TEST(TransfersAhead, BodiesHeldAheadStayWithinTheirBound) {
  TTempDir dir;
  TCountingHost host(dir.Path());
  host.bodySize = std::size_t{5} << 20;
  std::vector<TListEntry> entries;
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) {
    entries.push_back({Named("f", i), std::string(kMd5A), "", ""});
    paths.push_back(dir / Named("f", i));
  }
  xml::TXmlDocument reader;
  LoadListFile(reader, ListXml(entries));
  TUpdateInfo list;
  ReadUpdateList(reader, list);
  ASSERT_EQ(list.Count(), 100u);
  TDigestAhead digests(paths, 2, nullptr);
  constexpr unsigned kHelpers = 3;
  TTransfersAhead transfers(
      host, list, digests, [](std::size_t i) { return Named("f", i); }, false, kHelpers);
  transfers.Reached(0);
  // The helpers run ahead until the bodies waiting fill the budget, then wait.
  const std::size_t most =
      (TTransfersAhead::kHeldBudget + host.bodySize - 1) / host.bodySize + kHelpers;
  // Once every helper waits for room, none starts another transfer until a body is taken:
  // what has started by then is all the budget lets start, however slow the machine.
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (transfers.WaitingForRoom() < kHelpers && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(transfers.WaitingForRoom(), kHelpers) << "the helpers never filled the budget";
  EXPECT_GE(host.started.load(), TTransfersAhead::kHeldBudget / host.bodySize);
  EXPECT_LE(host.started.load(), most);
  // Taking bodies at their turns lets the helpers go on, and each entry gets its own.
  for (std::size_t i = 1; i < 100; ++i) {
    // A turn that comes before any helper has claimed its entry fetches the entry itself; here
    // each turn waits until the helpers have gone past it, so that every entry comes from them.
    const std::size_t past = std::min<std::size_t>(i + kHelpers, 99);
    for (int k = 0; k < 5000 && host.started.load() < past; ++k) std::this_thread::sleep_for(1ms);
    transfers.Reached(i);
    TFetched fetched;
    ASSERT_TRUE(transfers.Take(i, Named("f", i), fetched)) << i;
    EXPECT_TRUE(fetched.ok);
    EXPECT_EQ(fetched.body.Size(), host.bodySize);
    EXPECT_EQ(fetched.bodies, TBodySizes{host.bodySize});
  }
  EXPECT_EQ(host.started.load(), 99u);
}

}  // namespace
}  // namespace vornak::testing
