// A client's run of requests (THttpCli::Run): requests in flight on a kept connection, answers
// taken in order into each request's own sink, and every way a server can break a run of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_client.h"
#include "tests/platform/http/answer_text.h"
#include "tests/support/scripted_server.h"

namespace vornak::http {
namespace {

using test::Kept;
using test::Text;

using namespace std::chrono_literals;
using test::TScriptedServer;

std::string PathOf(const std::string& request) {
  const std::size_t first = request.find(' ');
  return request.substr(first + 1, request.find(' ', first + 1) - first - 1);
}

// The queue of a run: the addresses in order, each request's outcome as its body or
// "error: " and the error text, and the order the outcomes came in.
class TListQueue : public THttpCli::ARequestQueue {
 public:
  TListQueue(const TScriptedServer& server, const std::vector<std::string>& paths,
             bool restartable = true)
      : FRestartable(restartable) {
    for (const std::string& path : paths) {
      auto entry = std::make_unique<TEntry>();
      entry->request.address = server.Url(path);
      entry->request.options.sink = &entry->sink;
      TEntry* raw = entry.get();
      entry->request.onDocBegin = [raw] { ++raw->begins; };
      entry->request.onDocData = [raw](const char*, std::size_t n) { raw->received += n; };
      FEntries.push_back(std::move(entry));
    }
  }

  THttpCli::TRequest* Next() override {
    if (FNext == FEntries.size() || FNext == FLimit) return nullptr;
    return &FEntries[FNext++]->request;
  }

  void Completed(THttpCli::TRequest& request, std::exception_ptr error) override {
    TEntry& entry = EntryOf(request);
    ++entry.completions;
    FOrder.push_back(static_cast<std::size_t>(&entry - FEntries.front().get()));
    if (!error) {
      entry.outcome.clear();
      for (auto piece : entry.sink.Body().RemainingPieces()) {
        entry.outcome.append(piece.data(), piece.size());
      }
      return;
    }
    try {
      std::rethrow_exception(error);
    } catch (const EHttpError& e) {
      entry.outcome = std::string("error: ") + e.what();
    }
  }

  bool Restart(THttpCli::TRequest& request) override {
    TEntry& entry = EntryOf(request);
    ++FRestarts;
    if (!FRestartable) return false;
    entry.begins = 0;
    entry.received = 0;
    return true;
  }

  // Hands out no more than `count` requests until the limit is raised.
  void Limit(std::size_t count) { FLimit = count; }

  std::vector<std::string> Outcomes() const {
    std::vector<std::string> outcomes;
    for (const auto& entry : FEntries) {
      outcomes.push_back(entry->completions == 1
                             ? entry->outcome
                             : "completed " + std::to_string(entry->completions) + " times");
    }
    return outcomes;
  }
  // Each request's body events: "begins/bytes".
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const auto& entry : FEntries) {
      events.push_back(std::to_string(entry->begins) + "/" + std::to_string(entry->received));
    }
    return events;
  }
  std::size_t Restarts() const { return FRestarts; }
  std::size_t Handed() const { return FNext; }

 private:
  struct TEntry {
    THttpCli::TRequest request;
    TMemorySink sink;
    std::size_t begins = 0;
    std::size_t received = 0;
    std::size_t completions = 0;
    std::string outcome;
  };
  TEntry& EntryOf(THttpCli::TRequest& request) {
    for (auto& entry : FEntries) {
      if (&entry->request == &request) return *entry;
    }
    throw std::logic_error("a request the queue never gave");
  }

  std::vector<std::unique_ptr<TEntry>> FEntries;
  std::size_t FNext = 0;
  std::size_t FLimit = SIZE_MAX;
  bool FRestartable;
  std::size_t FRestarts = 0;
  std::vector<std::size_t> FOrder;
};

std::vector<std::string> Paths(std::size_t count) {
  std::vector<std::string> paths;
  for (std::size_t i = 1; i <= count; ++i)
    paths.push_back(std::string("/").append(std::to_string(i)));
  return paths;
}

std::vector<std::string> Bodies(std::size_t count) {
  std::vector<std::string> bodies;
  for (std::size_t i = 1; i <= count; ++i) {
    bodies.push_back(std::string("body ").append(std::to_string(i)));
  }
  return bodies;
}

std::vector<std::string> RequestedPaths(const TScriptedServer& server) {
  std::vector<std::string> paths;
  for (const std::string& request : server.Requests()) paths.push_back(PathOf(request));
  return paths;
}

class RequestRunTest : public ::testing::Test {
 protected:
  RequestRunTest() {
    FClient.SetStallLimit(10s);
    FClient.SetRetryPauses({});
    FClient.SetKeepAlive(true);
  }
  void Run(TListQueue& queue, std::size_t depth = 4) {
    THttpCli::TRunOptions options;
    options.depth = depth;
    FClient.Run(queue, options);
  }
  TScriptedServer FServer;
  THttpCli FClient;
};

// The first request of a connection goes alone; once the server has kept the connection after
// an HTTP/1.1 answer, up to `depth` requests are in flight, and never more.
TEST_F(RequestRunTest, RequestsInFlightUpToTheDepth) {
  struct Case {
    const char* name;
    std::size_t depth;
    bool keepAlive;
    std::size_t connections;
    std::size_t mostAhead;
  };
  const Case kCases[] = {
      {"depth 4", 4, true, 1, 3},
      {"depth 2", 2, true, 1, 1},
      {"depth 1: each request after the answer before it", 1, true, 1, 0},
      {"without keep-alive: a connection per request", 4, false, 8, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TScriptedServer server;
    for (const std::string& body : Bodies(8)) server.Add(test::SendAndKeep(Kept(body)));
    THttpCli client;
    client.SetStallLimit(10s);
    client.SetKeepAlive(c.keepAlive);
    TListQueue queue(server, Paths(8));
    THttpCli::TRunOptions options;
    options.depth = c.depth;
    client.Run(queue, options);
    EXPECT_EQ(queue.Outcomes(), Bodies(8));
    EXPECT_EQ(RequestedPaths(server), Paths(8));
    EXPECT_EQ(server.Connections(), c.connections);
    const std::vector<std::size_t> ahead = server.RequestsAhead();
    ASSERT_EQ(ahead.size(), 8u);
    EXPECT_EQ(ahead[0], 0u);
    EXPECT_EQ(*std::max_element(ahead.begin(), ahead.end()), c.mostAhead);
  }
}

// Clients that share what they know of servers: once one has seen a server keep a connection
// after an HTTP/1.1 answer, a new connection of another takes requests in flight from its first
// request; a server that then closes after its answer is asked one request at a time again until
// it keeps a connection once more.
TEST_F(RequestRunTest, ClientsSharingWhatTheyKnowOfServers) {
  struct Case {
    const char* name;
    bool shared;
    std::string firstOfTheRun;
    std::size_t aheadOfTheFirst;
    std::size_t connections;
  };
  const Case kCases[] = {
      {"shared", true, Kept("body 1"), 2, 2},
      {"each its own", false, Kept("body 1"), 0, 2},
      {"shared, the server closing now", true, test::LengthResponse("200 OK", "body 1"), 2, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TScriptedServer server;
    server.Add(test::SendAndKeep(Kept("seen")));
    server.Add(c.firstOfTheRun.rfind("HTTP/1.1", 0) == 0 ? test::SendAndKeep(c.firstOfTheRun)
                                                         : test::SendAndClose(c.firstOfTheRun));
    server.Add(test::SendAndKeep(Kept("body 2")));
    server.Add(test::SendAndKeep(Kept("body 3")));
    THttpCli first;
    THttpCli second;
    for (THttpCli* client : {&first, &second}) {
      client->SetStallLimit(10s);
      client->SetRetryPauses({});
      client->SetKeepAlive(true);
    }
    if (c.shared) {
      const std::shared_ptr<THttpCli::TServerKnowledge> knowledge = THttpCli::MakeServerKnowledge();
      first.ShareServerKnowledge(knowledge);
      second.ShareServerKnowledge(knowledge);
    }
    EXPECT_EQ(Text(first.Get(server.Url("/seen"))), "seen");
    TListQueue queue(server, Paths(3));
    second.Run(queue, {});
    EXPECT_EQ(queue.Outcomes(), Bodies(3));
    EXPECT_EQ(RequestedPaths(server), (std::vector<std::string>{"/seen", "/1", "/2", "/3"}));
    ASSERT_EQ(server.RequestsAhead().size(), 4u);
    EXPECT_EQ(server.RequestsAhead()[1], c.aheadOfTheFirst);
    EXPECT_EQ(server.Connections(), c.connections);
  }
}

// Servers that do not take requests in flight as they should, or that should not be sent them.
TEST_F(RequestRunTest, NoRequestsInFlightWhereTheAnswersCannotBeTrusted) {
  struct Case {
    const char* name;
    std::string first;
  };
  const Case kCases[] = {
      // An HTTP/1.0 server that keeps the connection is asked one request at a time on it.
      {"HTTP/1.0 keeping the connection",
       test::LengthResponse("200 OK", "body 1", "Connection: keep-alive\r\n")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TScriptedServer server;
    server.Add(test::SendAndKeep(c.first));
    for (int i = 2; i <= 4; ++i) {
      server.Add(test::SendAndKeep(test::LengthResponse("200 OK", "body " + std::to_string(i),
                                                        "Connection: keep-alive\r\n")));
    }
    THttpCli client;
    client.SetStallLimit(10s);
    client.SetKeepAlive(true);
    TListQueue queue(server, Paths(4));
    client.Run(queue, {});
    EXPECT_EQ(queue.Outcomes(), Bodies(4));
    EXPECT_EQ(server.Connections(), 1u);
    for (std::size_t ahead : server.RequestsAhead()) EXPECT_EQ(ahead, 0u);
  }
}

// Through a plain-http proxy the answers' order is the proxy's: one request at a time.
TEST_F(RequestRunTest, ThroughAProxyOneRequestAtATime) {
  TScriptedServer proxy;
  for (const std::string& body : Bodies(4)) proxy.Add(test::SendAndKeep(Kept(body)));
  TProxies proxies;
  proxies.http = ParseProxy("http://127.0.0.1:" + std::to_string(proxy.Port()));
  FClient.SetProxies(proxies);
  TListQueue queue(FServer, Paths(4));
  Run(queue);
  EXPECT_EQ(queue.Outcomes(), Bodies(4));
  EXPECT_EQ(proxy.Connections(), 1u);
  for (std::size_t ahead : proxy.RequestsAhead()) EXPECT_EQ(ahead, 0u);
  EXPECT_EQ(FServer.Requests().size(), 0u);
}

// Each answer is its request's own: a relocation is followed, a failing status fails its
// request alone, and the connection goes on serving the rest.
TEST_F(RequestRunTest, EachAnswerHasItsOwnOutcome) {
  FServer.Add(test::SendAndKeep(Kept("body 1")));
  FServer.Add(test::SendAndKeep(
      "HTTP/1.1 302 Found\r\nLocation: /moved\r\nContent-Length: 5\r\n\r\nmoved"));
  FServer.Add(test::SendAndKeep("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"));
  FServer.Add(test::SendAndKeep(test::ChunkedResponse("200 OK", "body 4", 4)));
  FServer.Add(test::SendAndKeep(Kept("body 5")));
  FServer.Add(test::SendAndKeep(Kept("body 2")));
  TListQueue queue(FServer, Paths(5));
  Run(queue);
  EXPECT_EQ(queue.Outcomes(),
            (std::vector<std::string>{"body 1", "body 2", "error: Not Found", "body 4", "body 5"}));
  EXPECT_EQ(RequestedPaths(FServer),
            (std::vector<std::string>{"/1", "/2", "/3", "/4", "/5", "/moved"}));
  // Every body is reported: the relocation's and the error page's too.
  EXPECT_EQ(queue.Events(), (std::vector<std::string>{"1/6", "2/11", "1/4", "1/6", "1/6"}));
  EXPECT_EQ(FServer.Connections(), 1u);
}

// A server that stops answering requests in flight: the ones it left unanswered are asked
// again one at a time on a new connection, and only a request that fails alone too fails. A
// request part of whose answer had come is asked again only when its caller begins it afresh.
TEST_F(RequestRunTest, ServerThatBreaksARunOfRequests) {
#ifdef _WIN32
  const std::string kResetText = "error: Connection reset by peer (Error #10054)";
#else
  const std::string kResetText = "error: Connection reset by peer (Error #104)";
#endif
  const std::string partial = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nbod";
  struct Case {
    const char* name;
    std::vector<test::TServerAction> script;  // in the order requests arrive
    bool restartable;
    std::vector<std::string> outcomes;
    std::vector<std::string> paths;  // as the server received them
    std::size_t connections;
    std::size_t restarts;
  };
  const std::vector<std::string> kAllPaths = {"/1", "/2", "/3", "/4", "/5", "/6"};
  const Case kCases[] = {
      {"closes after 3 answers, saying so: the rest are in flight again on a new connection",
       {test::SendAndKeep(Kept("body 1")), test::SendAndKeep(Kept("body 2")),
        test::SendAndClose(Kept("body 3", "Connection: close\r\n")),
        test::SendAndKeep(Kept("body 4")), test::SendAndKeep(Kept("body 5")),
        test::SendAndKeep(Kept("body 6"))},
       true,
       Bodies(6),
       kAllPaths,
       2,
       0},
      {"closes after 3 answers without saying so",
       {test::SendAndKeep(Kept("body 1")), test::SendAndKeep(Kept("body 2")),
        test::SendAndClose(Kept("body 3")), test::SendAndClose(Kept("body 4")),
        test::SendAndClose(Kept("body 5")), test::SendAndClose(Kept("body 6"))},
       true,
       Bodies(6),
       kAllPaths,
       4,
       0},
      {"resets in the middle of an answer",
       {test::SendAndKeep(Kept("body 1")), test::SendAndKeep(Kept("body 2")),
        test::ResetAfter(partial, 100ms), test::SendAndClose(Kept("body 3")),
        test::SendAndClose(Kept("body 4")), test::SendAndClose(Kept("body 5")),
        test::SendAndClose(Kept("body 6"))},
       true,
       Bodies(6),
       {"/1", "/2", "/3", "/3", "/4", "/5", "/6"},
       5,
       1},
      {"resets in the middle of an answer its caller cannot begin again",
       {test::SendAndKeep(Kept("body 1")), test::SendAndKeep(Kept("body 2")),
        test::ResetAfter(partial, 100ms), test::SendAndClose(Kept("body 4")),
        test::SendAndClose(Kept("body 5")), test::SendAndClose(Kept("body 6"))},
       false,
       {"body 1", "body 2", kResetText, "body 4", "body 5", "body 6"},
       {"/1", "/2", "/3", "/4", "/5", "/6"},
       4,
       1},
      {"answers out of shape",
       {test::SendAndKeep(Kept("body 1")), test::SendAndKeep(Kept("body 2")),
        test::SendAndHold("HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n"),
        test::SendAndClose(Kept("body 3")), test::SendAndClose(Kept("body 4")),
        test::SendAndClose(Kept("body 5")), test::SendAndClose(Kept("body 6"))},
       true,
       Bodies(6),
       {"/1", "/2", "/3", "/3", "/4", "/5", "/6"},
       5,
       0},
      {"an answer that fails alone too fails",
       {test::SendAndKeep(Kept("body 1")), test::SendAndKeep(Kept("body 2")),
        test::SendAndHold("HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n"),
        test::SendAndClose("HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n"),
        test::SendAndClose(Kept("body 4")), test::SendAndClose(Kept("body 5")),
        test::SendAndClose(Kept("body 6"))},
       true,
       {"body 1", "body 2", "error: Invalid response", "body 4", "body 5", "body 6"},
       {"/1", "/2", "/3", "/3", "/4", "/5", "/6"},
       5,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TScriptedServer server;
    for (const test::TServerAction& action : c.script) server.Add(action);
    THttpCli client;
    client.SetStallLimit(10s);
    client.SetRetryPauses({});
    client.SetKeepAlive(true);
    TListQueue queue(server, Paths(6), c.restartable);
    client.Run(queue, {});
    std::vector<std::string> outcomes = queue.Outcomes();
    // Wine turns the server's abortive close into an orderly one: the body is cut short.
    for (std::string& outcome : outcomes) {
      if (outcome == "error: Connection closed before the whole body arrived") outcome = kResetText;
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(RequestedPaths(server), c.paths);
    EXPECT_EQ(server.Connections(), c.connections);
    EXPECT_EQ(queue.Restarts(), c.restarts);
    // What the events said of a request asked again is only that of its last answer.
    if (c.outcomes[2] == "body 3") {
      EXPECT_EQ(queue.Events()[2], "1/6");
    }
  }
}

// A request asked again from its start begins at its own address, not where a relocation had
// led it, so that its caller sees the answers of the one-at-a-time pass.
TEST_F(RequestRunTest, RequestAskedAgainBeginsAtItsOwnAddress) {
  FServer.Add(test::SendAndKeep(Kept("body 1")));
  FServer.Add(test::SendAndKeep(
      "HTTP/1.1 302 Found\r\nLocation: /moved\r\nContent-Length: 5\r\n\r\nmoved"));
  FServer.Add(test::ResetAfter(""));  // /3, with /moved in flight behind it
  FServer.Add(test::SendAndClose(Kept("body 3")));
  FServer.Add(test::SendAndKeep(
      "HTTP/1.1 302 Found\r\nLocation: /moved\r\nContent-Length: 5\r\n\r\nmoved"));
  FServer.Add(test::SendAndClose(Kept("body 2")));
  TListQueue queue(FServer, Paths(3));
  Run(queue);
  EXPECT_EQ(queue.Outcomes(), Bodies(3));
  EXPECT_EQ(RequestedPaths(FServer),
            (std::vector<std::string>{"/1", "/2", "/3", "/3", "/2", "/moved"}));
  EXPECT_EQ(queue.Restarts(), 1u);
  EXPECT_EQ(queue.Events()[1], "2/11");
}

// A server that falls silent with requests in flight: the answer's own stall limit ends the
// wait, and the unanswered are asked again alone.
TEST_F(RequestRunTest, SilenceInARunEndsWithTheStallLimitOfThatAnswer) {
  FClient.SetStallLimit(300ms);
  FServer.Add(test::SendAndKeep(Kept("body 1")));
  FServer.Add(test::Stall());
  FServer.Add(test::SendAndClose(Kept("body 2")));
  FServer.Add(test::SendAndClose(Kept("body 3")));
  TListQueue queue(FServer, Paths(3));
  Run(queue);
  EXPECT_EQ(queue.Outcomes(), Bodies(3));
  EXPECT_EQ(RequestedPaths(FServer), (std::vector<std::string>{"/1", "/2", "/2", "/3"}));
}

// Bytes of an answer that came before its request was sent, or an answer nobody asked for, are
// never taken as a request's answer: the connection is left and the request asked again.
TEST_F(RequestRunTest, AnswersThatCameBeforeTheirRequests) {
  // Depth 2: /2 and /3 go out together; on /2 the server sends the answers to /2 and /3 and
  // one for /4, which has not been sent yet.
  {
    TScriptedServer server;
    server.Add(test::SendAndKeep(Kept("body 1")));
    server.Add(test::SendAndKeep(Kept("body 2") + Kept("body 3") + Kept("early")));
    server.Add(test::SendAndHold(""));
    server.Add(test::SendAndClose(Kept("body 4")));
    THttpCli client;
    client.SetStallLimit(10s);
    client.SetKeepAlive(true);
    TListQueue queue(server, Paths(4));
    THttpCli::TRunOptions options;
    options.depth = 2;
    client.Run(queue, options);
    EXPECT_EQ(queue.Outcomes(), Bodies(4));
    EXPECT_EQ(server.Connections(), 2u);
  }
  // An extra answer after the last one asked for: the connection is not used again.
  {
    TScriptedServer server;
    server.Add(test::SendAndKeep(Kept("body 1")));
    server.Add(test::SendAndKeep(Kept("body 2") + Kept("extra")));
    server.Add(test::SendAndClose(Kept("body 3")));
    THttpCli client;
    client.SetStallLimit(10s);
    client.SetKeepAlive(true);
    TListQueue queue(server, Paths(3));
    queue.Limit(2);
    client.Run(queue, {});
    queue.Limit(3);
    client.Run(queue, {});
    EXPECT_EQ(queue.Outcomes(), Bodies(3));
    EXPECT_EQ(server.Connections(), 2u);
  }
}

// A stop during a run: every request given and not answered ends with the stop's text at once,
// and no more are asked of the queue.
TEST_F(RequestRunTest, AbortEndsTheWholeRun) {
  FServer.Add(test::SendAndKeep(Kept("body 1")));
  FServer.Add(test::Stall("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nbo"));
  TListQueue queue(FServer, Paths(8));
  auto run = std::async(std::launch::async, [&] { Run(queue); });
  ASSERT_TRUE(FServer.WaitForRequests(2, 10s));
  std::this_thread::sleep_for(50ms);
  const auto stopped = std::chrono::steady_clock::now();
  FClient.Abort();
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  run.get();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
  const std::vector<std::string> outcomes = queue.Outcomes();
  EXPECT_EQ(outcomes[0], "body 1");
  for (std::size_t i = 1; i < 5; ++i)
    EXPECT_EQ(outcomes[i], "error: Connection aborted on request");
  EXPECT_EQ(queue.Handed(), 5u);
  // A later run is not stopped by it.
  FServer.Add(test::SendAndClose(Kept("body 6")));
  TListQueue later(FServer, {"/6"});
  Run(later);
  EXPECT_EQ(later.Outcomes(), std::vector<std::string>{"body 6"});
}

// A run whose stop came before it takes nothing from its queue.
TEST_F(RequestRunTest, CancelledRunTakesNothing) {
  TListQueue queue(FServer, Paths(3));
  THttpCli::TRunOptions options;
  options.cancelled = [] { return true; };
  FClient.Run(queue, options);
  EXPECT_EQ(queue.Handed(), 0u);
  EXPECT_EQ(FServer.Connections(), 0u);
}

// A Get given a sink writes the final body there, and only that body.
TEST_F(RequestRunTest, GetIntoTheCallersSink) {
  FServer.Add(
      test::SendAndKeep("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 5\r\n\r\nmoved"));
  FServer.Add(test::SendAndKeep(Kept("the body")));
  TMemorySink sink;
  THttpCli::TGetOptions options;
  options.sink = &sink;
  EXPECT_EQ(FClient.Get(FServer.Url("/a"), options).Size(), 0u);
  std::string got;
  for (auto piece : sink.Body().RemainingPieces()) got.append(piece.data(), piece.size());
  EXPECT_EQ(got, "the body");
}

}  // namespace
}  // namespace vornak::http
