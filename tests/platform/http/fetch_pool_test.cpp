// The fetch pool's connection loops (TFetchPool): the jobs a source hands out, fetched on the
// loops' connections, and what the loops leave the server once they have ended; and its two ways
// of saving round trips: the loops' connections opened while the own client's first request is
// out, and the own client lent to ready jobs while its caller waits, taken back at once when the
// caller needs it.
#include "platform/http/fetch_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_error.h"
#include "tests/platform/http/answer_text.h"
#include "tests/support/scripted_server.h"

namespace vornak::http {
namespace {

using test::Kept;
using test::Text;

using namespace std::chrono_literals;
using test::TScriptedServer;

// Hands out one job per address, to any loop that asks, and keeps each job's outcome: its body,
// or "error: " and the error's text.
class TListSource : public TFetchPool::ASource {
 public:
  explicit TListSource(std::vector<std::string> addresses) : FAddresses(std::move(addresses)) {
    for (std::size_t i = 0; i < FAddresses.size(); ++i) {
      FSinks.push_back(std::make_unique<TMemorySink>());
    }
    FOutcomes.resize(FAddresses.size(), "not completed");
  }

  bool NextJob(TFetchPool::TJob& job) override { return ReadyJob(job); }

  bool ReadyJob(TFetchPool::TJob& job) override {
    std::lock_guard lock(FMutex);
    if (FNext == FAddresses.size()) return false;
    const std::size_t index = FNext++;
    job.address = FAddresses[index];
    job.options.sink = FSinks[index].get();
    job.done = [this, index](std::exception_ptr failure) { Done(index, failure); };
    return true;
  }

  std::vector<std::string> Outcomes() const {
    std::lock_guard lock(FMutex);
    return FOutcomes;
  }

 private:
  void Done(std::size_t index, std::exception_ptr failure) {
    std::string outcome;
    if (!failure) {
      outcome = Text(FSinks[index]->Body());
    } else {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& error) {
        outcome = std::string("error: ") + error.what();
      }
    }
    std::lock_guard lock(FMutex);
    FOutcomes[index] = std::move(outcome);
  }

  std::vector<std::string> FAddresses;
  std::vector<std::unique_ptr<TMemorySink>> FSinks;
  mutable std::mutex FMutex;
  std::size_t FNext = 0;
  std::vector<std::string> FOutcomes;
};

// Loops whose source has no more jobs close their connections, whatever the server kept open:
// a server that then takes one connection at a time takes the own client's.
TEST(FetchPool, LoopsThatEndLeaveTheServerItsConnections) {
  const std::string kept = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";
  struct TCase {
    const char* name;
    test::TServerAction answer;
    std::size_t depth;
  };
  const TCase cases[] = {
      {"kept connections, one request at a time", test::SendAndKeep(kept), 1},
      {"kept connections, requests in flight", test::SendAndKeep(kept), THttpCli::kPipelineDepth},
      // Framed by chunks without "close": kept by the client, though the server closed its end.
      {"chunked HTTP/1.1 answers, the server's end closed",
       test::SendAndClose(test::ChunkedResponse("200 OK", "body", 3)), THttpCli::kPipelineDepth},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedServer server;
    server.SetFallback(c.answer);
    TFetchPool::TSettings settings;
    settings.connections = 4;
    settings.depth = c.depth;
    settings.stallLimit = 10s;
    settings.retryPauses = {10ms, 20ms};
    TFetchPool pool(settings);
    std::vector<std::string> addresses;
    for (int i = 0; i < 12; ++i) {
      // Appended, not "/" + std::to_string(i): g++ 12 at -O3 warns, wrongly, of an overlap.
      std::string path = "/";
      addresses.push_back(server.Url(path.append(std::to_string(i))));
    }
    TListSource source(addresses);
    pool.RunLoops(source);
    pool.StopLoops();
    EXPECT_EQ(source.Outcomes(), std::vector<std::string>(addresses.size(), "body"));
    EXPECT_GE(server.Connections(), 1u);
    server.SetMaxOpen(1);
    std::string own;
    try {
      own = Text(pool.Own().Get(server.Url("/own")));
    } catch (const EHttpError& error) {
      own = std::string("error: ") + error.what();
    }
    EXPECT_EQ(own, "body");
  }
}

TFetchPool::TSettings Settings(unsigned connections, std::size_t depth = 1) {
  TFetchPool::TSettings settings;
  settings.connections = connections;
  settings.depth = depth;
  settings.stallLimit = 20s;
  settings.retryPauses = {10ms};
  return settings;
}

// Jobs for the loops (NextJob, waiting until End) and jobs ready for a lent client (ReadyJob),
// each into a sink of its own, with its outcome: its body, or "error: " and the text.
class TTestSource : public TFetchPool::ASource {
 public:
  void AddNext(const std::string& address) { Add(address, FNext); }
  void AddReady(const std::string& address) { Add(address, FReady); }

  bool NextJob(TFetchPool::TJob& job) override {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FEnded || !FNext.empty(); });
    return Pop(FNext, job);
  }
  bool ReadyJob(TFetchPool::TJob& job) override {
    std::lock_guard lock(FLock);
    return Pop(FReady, job);
  }

  void End() {
    std::lock_guard lock(FLock);
    FEnded = true;
    FChanged.notify_all();
  }
  // The jobs not taken yet are taken by nobody.
  void DropWaiting() {
    std::lock_guard lock(FLock);
    FNext.clear();
    FReady.clear();
  }

  // Waits until `count` jobs have ended; their outcomes by address.
  bool WaitForDone(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, limit, [&] { return FOutcomes.size() >= count; });
  }
  std::string Outcome(const std::string& address) {
    std::lock_guard lock(FLock);
    for (const auto& [done, text] : FOutcomes) {
      if (done == address) return text;
    }
    return "not done";
  }

 private:
  struct TSlot {
    std::string address;
    TMemorySink sink;
  };

  void Add(const std::string& address, std::deque<TSlot*>& queue) {
    std::lock_guard lock(FLock);
    FSlots.emplace_back();
    FSlots.back().address = address;
    queue.push_back(&FSlots.back());
    FChanged.notify_all();
  }

  bool Pop(std::deque<TSlot*>& queue, TFetchPool::TJob& job) {
    if (queue.empty()) return false;
    TSlot* slot = queue.front();
    queue.pop_front();
    job = {};
    job.address = slot->address;
    job.options.sink = &slot->sink;
    job.done = [this, slot](std::exception_ptr failure) {
      std::string text;
      if (failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& error) {
          text = std::string("error: ") + error.what();
        }
      } else {
        TBodyBuffer body = slot->sink.Take();
        for (auto piece : body.RemainingPieces()) text.append(piece.data(), piece.size());
      }
      std::lock_guard lock(FLock);
      FOutcomes.emplace_back(slot->address, text);
      FChanged.notify_all();
    };
    return true;
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TSlot> FSlots;
  std::deque<TSlot*> FNext;
  std::deque<TSlot*> FReady;
  std::vector<std::pair<std::string, std::string>> FOutcomes;
  bool FEnded = false;
};

// The pool's loops end with the test, whatever way it ends.
struct TEndLoops {
  TFetchPool& pool;
  TTestSource& source;
  ~TEndLoops() {
    source.End();
    pool.AbortLoops();
    pool.StopLoops();
  }
};

TEST(FetchPool, LoopsOpenTheirConnectionsOnceTheOwnRequestIsOutAndUseThem) {
  TScriptedServer server;
  server.Route("/list", test::SendAndKeep(Kept("list")));
  for (const char* path : {"/a", "/b", "/c"}) server.Route(path, test::SendAndKeep(Kept(path)));
  TFetchPool pool(Settings(4));
  TTestSource source;
  TEndLoops end{pool, source};
  pool.OpenAhead(server.Url("/list"));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.Connections(), 0u) << "nothing is opened before the own request";
  TBodyBuffer list = pool.Own().Get(server.Url("/list"));
  EXPECT_EQ(list.Size(), 4u);
  for (int i = 0; i < 2000 && server.Connections() < 4; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(server.Connections(), 4u);
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests().front().find("GET /list "), std::string::npos);
  for (const char* path : {"/a", "/b", "/c"}) source.AddNext(server.Url(path));
  pool.RunLoops(source);
  ASSERT_TRUE(source.WaitForDone(3, 20s));
  for (const char* path : {"/a", "/b", "/c"}) EXPECT_EQ(source.Outcome(server.Url(path)), path);
  // The jobs went out on the connections opened ahead: none more was made.
  EXPECT_EQ(server.Connections(), 4u);
}

TEST(FetchPool, ConnectionsOpenedAheadForLoopsThatNeverRunEndAtOnce) {
  TScriptedServer server;
  server.Route("/list", test::SendAndClose(test::LengthResponse("404 Not Found", "")));
  // Every connection the loops open is taken and never answered.
  server.SetFallback(test::NeverAnswer());
  TFetchPool pool(Settings(3));
  for (int pass = 0; pass < 2; ++pass) {
    pool.OpenAhead(server.Url("/list"));
    EXPECT_THROW(pool.Own().Get(server.Url("/list")), EHttpStatusError);
    // The list's connection and the two opened ahead, held by the server; those of the pass
    // before were closed as its loops ended.
    const std::size_t connections = 3 * (pass + 1);
    for (int i = 0; i < 2000 && server.Connections() < connections; ++i)
      std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(server.Connections(), connections);
    auto stop = std::async(std::launch::async, [&] { pool.StopLoops(); });
    ASSERT_EQ(stop.wait_for(10s), std::future_status::ready);
  }
  // And a later pass runs its loops as ever.
  server.Route("/a", test::SendAndClose(test::LengthResponse("200 OK", "a")));
  TTestSource source;
  TEndLoops end{pool, source};
  source.AddNext(server.Url("/a"));
  pool.RunLoops(source);
  ASSERT_TRUE(source.WaitForDone(1, 20s));
  EXPECT_EQ(source.Outcome(server.Url("/a")), "a");
}

TEST(FetchPool, LentOwnClientTakesReadyJobsAndIsReclaimedAtOnce) {
  TScriptedServer server;
  // The one loop is held by a transfer that never ends.
  server.Route("/stalled", test::Stall("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"));
  for (const char* path : {"/r1", "/r2", "/r3"})
    server.Route(path, test::SendAndClose(test::LengthResponse("200 OK", path)));
  server.Route("/long", test::Stall("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"));
  server.Route("/own", test::SendAndClose(test::LengthResponse("200 OK", "own")));
  TFetchPool pool(Settings(2));
  TTestSource source;
  TEndLoops end{pool, source};
  source.AddNext(server.Url("/stalled"));
  pool.RunLoops(source);
  ASSERT_TRUE(server.WaitForRequests(1, 20s));
  // Only the own client is free: the ready jobs are its.
  for (const char* path : {"/r1", "/r2", "/r3"}) source.AddReady(server.Url(path));
  pool.Lend();
  ASSERT_TRUE(source.WaitForDone(3, 20s));
  for (const char* path : {"/r1", "/r2", "/r3"}) EXPECT_EQ(source.Outcome(server.Url(path)), path);
  // A lent job in progress when the caller takes the client back ends with the abort, and the
  // caller's own transfer follows at once.
  source.AddReady(server.Url("/long"));
  pool.Lend();
  ASSERT_TRUE(server.WaitForRequests(5, 20s));
  auto reclaim = std::async(std::launch::async, [&] {
    pool.Reclaim();
    TBodyBuffer body = pool.Own().Get(server.Url("/own"));
    return body.Size();
  });
  ASSERT_EQ(reclaim.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(reclaim.get(), 3u);
  ASSERT_TRUE(source.WaitForDone(4, 20s));
  EXPECT_EQ(source.Outcome(server.Url("/long")), std::string("error: ") + kAbortedText);
  // Taken back, the client takes no ready job until lent again.
  source.AddReady(server.Url("/r1"));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(source.WaitForDone(5, 0ms));
}

TEST(FetchPool, LoopsToRunTable) {
  struct Case {
    unsigned loops;
    std::optional<std::chrono::microseconds> answerWait;
    std::chrono::microseconds nearServer;
    unsigned running;
  };
  const Case cases[] = {
      {5, 300us, 2000us, 1},         // this machine: one loop beside the own client
      {5, 2000us, 2000us, 1},        // the bound itself is near
      {5, 2001us, 2000us, 5},        // beyond it: every loop
      {7, 100000us, 2000us, 7},      // a far server
      {5, std::nullopt, 2000us, 5},  // no answer seen yet: every loop
      {5, 300us, 0us, 5},            // no bound: every loop, however near
      {0, 300us, 2000us, 0},         // one connection: no loops
      {1, 300us, 2000us, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoopsToRun(c.loops, c.answerWait, c.nearServer), c.running)
        << c.loops << " loops, bound " << c.nearServer.count() << " us";
  }
}

// With a bound for a near server, the loops that run follow the own client's last answer: each
// job here is never answered, so each loop that runs sends exactly one, and the count of requests
// is the count of loops.
TEST(FetchPool, ANearServerIsFetchedFromByOneLoop) {
  struct Case {
    std::chrono::microseconds nearServer;
    std::size_t loopsRunning;
  };
  // A loopback answer is always within a minute, and never within a microsecond.
  const Case cases[] = {{60000000us, 1}, {1us, 3}, {0us, 3}};
  for (const Case& c : cases) {
    TScriptedServer server;
    server.Route("/list", test::SendAndKeep(Kept("list")));
    server.SetFallback(test::NeverAnswer());
    TFetchPool::TSettings settings = Settings(4);
    settings.nearServer = c.nearServer;
    TFetchPool pool(settings);
    TTestSource source;
    TEndLoops end{pool, source};
    pool.OpenAhead(server.Url("/list"));
    EXPECT_EQ(pool.Own().Get(server.Url("/list")).Size(), 4u);
    for (int k = 0; k < 5; ++k) source.AddNext(server.Url("/held" + std::to_string(k)));
    pool.RunLoops(source);
    ASSERT_TRUE(server.WaitForRequests(1 + c.loopsRunning, 20s)) << c.nearServer.count();
    // A loop that runs takes its job at once; give any other time to show itself.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server.Requests().size(), 1 + c.loopsRunning) << c.nearServer.count();
    source.DropWaiting();  // the held jobs are aborted as the case ends; nothing follows them
  }
}

}  // namespace
}  // namespace vornak::http
