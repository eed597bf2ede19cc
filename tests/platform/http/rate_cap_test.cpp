// Clients sharing a rate limiter, against the scripted server on 127.0.0.1: the bytes the server
// manages to write over time stay within the cap, the transfer asked for first is served ahead,
// and the waits for the cap do not count as the server's silence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/http/rate_limiter.h"
#include "tests/support/scripted_server.h"

namespace vornak::http {
namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

double Seconds(TClock::duration span) {
  return std::chrono::duration<double>(span).count();
}

struct TTransferOutcome {
  std::uint64_t bytes = 0;
  std::string error;
  TClock::time_point ended;
};

// Gets each address on a client of its own, all sharing `limiter`, at once; the first address
// is asked for first in line when `firstAhead` is set.
std::vector<TTransferOutcome> GetTogether(const std::vector<std::string>& addresses,
                                          const std::shared_ptr<TRateLimiter>& limiter,
                                          milliseconds stallLimit, bool firstAhead = false) {
  std::vector<TTransferOutcome> outcomes(addresses.size());
  std::vector<std::unique_ptr<THttpCli>> clients;
  for (std::size_t k = 0; k < addresses.size(); ++k) {
    clients.push_back(std::make_unique<THttpCli>());
    clients.back()->SetRateLimiter(limiter);
    clients.back()->SetStallLimit(stallLimit);
  }
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < addresses.size(); ++k) {
    threads.emplace_back([&, k] {
      THttpCli::TGetOptions options;
      options.firstInLine = firstAhead && k == 0;
      try {
        outcomes[k].bytes = clients[k]->Get(addresses[k], options).Size();
      } catch (const EHttpError& error) {
        outcomes[k].error = error.what();
      }
      outcomes[k].ended = TClock::now();
    });
  }
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

TEST(RateCap, TheServerWritesNoFasterThanTheCapForAllConnectionsTogether) {
  constexpr std::uint64_t kRate = 1 << 20;
  constexpr std::size_t kBody = 2 << 20;
  test::TScriptedServer server;
  server.SetSendBuffer(16 << 10);
  for (const char* path : {"/a", "/b"}) {
    server.Route(path, test::Dribble(test::LengthResponse("200 OK", std::string(kBody, 'r')),
                                     16 << 10, milliseconds(0)));
  }
  const auto limiter = std::make_shared<TRateLimiter>(kRate);
  const TClock::time_point start = TClock::now();
  const std::vector<TTransferOutcome> outcomes =
      GetTogether({server.Url("/a"), server.Url("/b")}, limiter, milliseconds(30000));
  for (const TTransferOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.bytes, kBody);
  }
  const double took = Seconds(std::max(outcomes[0].ended, outcomes[1].ended) - start);
  // 4 MiB at 1 MiB a second: four seconds less the bucket's two quanta, never less; a machine
  // busy with other work may take longer, within bounds.
  const double least = (2.0 * kBody - 2.0 * limiter->Quantum()) / kRate;
  EXPECT_GE(took, least);
  EXPECT_LE(took, 1.5 * least + 1.0);
  // What the server wrote runs ahead of what the client read by what the sockets between them
  // hold: the server's small send buffer and the client's receive buffer, which the system
  // grows as it sees fit (hundreds of KiB per connection were seen); 1.5 MiB is allowed for it.
  // Without the cap the server would write everything at once.
  constexpr double kInFlight = 1.5 * (1 << 20);
  const std::vector<test::TScriptedServer::TSent> log = server.SentLog();
  ASSERT_FALSE(log.empty());
  EXPECT_GE(log.back().total, 2 * kBody);  // the heads too
  for (const test::TScriptedServer::TSent& sent : log) {
    const double bound = kRate * Seconds(sent.at - start) + 2.0 * limiter->Quantum() + kInFlight;
    ASSERT_LE(static_cast<double>(sent.total), bound) << Seconds(sent.at - start) << " s";
  }
  EXPECT_GE(Seconds(log.back().at - start), (2.0 * kBody - kInFlight) / kRate - 0.5);
}

TEST(RateCap, TheTransferAskedForFirstIsServedAhead) {
  constexpr std::uint64_t kRate = 256 << 10;
  constexpr std::size_t kBody = 512 << 10;
  test::TScriptedServer server;
  server.SetSendBuffer(16 << 10);
  for (const char* path : {"/turn", "/ahead"}) {
    server.Route(path, test::Dribble(test::LengthResponse("200 OK", std::string(kBody, 't')),
                                     16 << 10, milliseconds(0)));
  }
  const auto limiter = std::make_shared<TRateLimiter>(kRate);
  const TClock::time_point start = TClock::now();
  const std::vector<TTransferOutcome> outcomes =
      GetTogether({server.Url("/turn"), server.Url("/ahead")}, limiter, milliseconds(30000), true);
  ASSERT_EQ(outcomes[0].error, "");
  ASSERT_EQ(outcomes[1].error, "");
  // Alone on the line the turn's body takes about two seconds, and the other one two more; the
  // two taking turns would end together after four.
  const double turn = Seconds(outcomes[0].ended - start);
  const double other = Seconds(outcomes[1].ended - start);
  EXPECT_LT(turn, 0.75 * other) << turn << " s against " << other << " s";
}

// Four connections share 8 KiB a second, so each waits about half a second for each 1 KiB it is
// granted, while the stall limit is 150 ms: only the server's silence counts against it.
TEST(RateCap, WaitingForTheCapIsNotAStall) {
  constexpr std::uint64_t kRate = 8 << 10;
  test::TScriptedServer server;
  std::vector<std::string> addresses;
  for (int k = 0; k < 4; ++k) {
    const std::string path = "/slow" + std::to_string(k);
    server.Route(path,
                 test::SendAndClose(test::LengthResponse("200 OK", std::string(6 << 10, 's'))));
    addresses.push_back(server.Url(path));
  }
  const auto limiter = std::make_shared<TRateLimiter>(kRate);
  const TClock::time_point start = TClock::now();
  const std::vector<TTransferOutcome> outcomes = GetTogether(addresses, limiter, milliseconds(150));
  for (const TTransferOutcome& outcome : outcomes) {
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.bytes, std::uint64_t{6} << 10);
  }
  EXPECT_GE(Seconds(TClock::now() - start), (4.0 * (6 << 10) - 2.0 * limiter->Quantum()) / kRate);

  // A server that falls silent is still a stall, the cap or not.
  server.Route("/silent", test::Stall("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"));
  const std::vector<TTransferOutcome> silent =
      GetTogether({server.Url("/silent")}, limiter, milliseconds(150));
  EXPECT_EQ(silent[0].error, "Timeout");
}

TEST(RateCap, AnAbortEndsAWaitForTheCap) {
  test::TScriptedServer server;
  server.Route("/", test::SendAndClose(test::LengthResponse("200 OK", std::string(64 << 10, 'w'))));
  // 1 KiB a second: the body would take a minute.
  const auto limiter = std::make_shared<TRateLimiter>(1024);
  THttpCli client;
  client.SetRateLimiter(limiter);
  std::string error;
  std::thread getter([&] {
    try {
      client.Get(server.Url("/"));
    } catch (const EHttpError& e) {
      error = e.what();
    }
  });
  std::this_thread::sleep_for(milliseconds(300));
  const TClock::time_point aborted = TClock::now();
  client.Abort();
  getter.join();
  EXPECT_EQ(error, "Connection aborted on request");
  EXPECT_LT(Seconds(TClock::now() - aborted), 2.0);
}

}  // namespace
}  // namespace vornak::http
