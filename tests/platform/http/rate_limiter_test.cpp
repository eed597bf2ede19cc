// The shared cap over a clock the tests move: the rate held with bounded bursts, connections
// taking turns, the turn's transfer first, a place given up, bytes given back; and the bound held
// by threads asking at once on the real clock.
#include "platform/http/rate_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vornak::http {
namespace {

using TClock = TRateLimiter::TClock;
using std::chrono::milliseconds;

struct TFakeClock {
  TClock::time_point now = TClock::time_point{} + std::chrono::hours(1);
  TRateLimiter::TNow Reader() {
    return [this] { return now; };
  }
};

TEST(RateLimiter, QuantumIsASixteenthOfASecondWithinBounds) {
  const struct {
    std::uint64_t rate;
    std::size_t quantum;
  } kCases[] = {
      {1, 1024},           {16 * 1024, 1024},        {32 * 1024, 2048},
      {500 * 1024, 32000}, {1024 * 1024, 64 * 1024}, {std::uint64_t{1} << 40, 64 * 1024},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TRateLimiter::QuantumFor(c.rate), c.quantum) << c.rate;
  }
}

// Connections that always want more, each asking again at once after a grant and at the time it
// was told after a refusal; returns each one's bytes and checks the burst bound at every grant.
struct TSimulation {
  TFakeClock clock;
  std::unique_ptr<TRateLimiter> limiter;
  std::vector<std::unique_ptr<TRateShare>> shares;
  std::vector<bool> first;
  std::vector<TClock::time_point> nextAsk;
  std::vector<std::uint64_t> received;
  std::uint64_t total = 0;

  TSimulation(std::uint64_t rate, std::vector<bool> firstFlags) : first(std::move(firstFlags)) {
    limiter = std::make_unique<TRateLimiter>(rate, clock.Reader());
    for (std::size_t k = 0; k < first.size(); ++k) {
      shares.push_back(std::make_unique<TRateShare>(*limiter));
    }
    nextAsk.assign(first.size(), clock.now);
    received.assign(first.size(), 0);
  }

  // Runs until `until`; bounded by a step count so that a fault cannot loop forever.
  void Run(TClock::time_point until, std::size_t wanted = std::size_t{1} << 20) {
    const TClock::time_point start = clock.now;
    const std::uint64_t startTotal = total;
    const double bound = 2.0 * static_cast<double>(limiter->Quantum());
    for (int step = 0; step < 1000000; ++step) {
      std::size_t next = shares.size();
      for (std::size_t k = 0; k < shares.size(); ++k) {
        if (shares[k] && (next == shares.size() || nextAsk[k] < nextAsk[next])) next = k;
      }
      ASSERT_LT(next, shares.size());
      if (nextAsk[next] > until) return;
      clock.now = std::max(clock.now, nextAsk[next]);
      const TRateLimiter::TAnswer answer = shares[next]->Ask(wanted, first[next]);
      if (answer.bytes == 0) {
        ASSERT_GT(answer.askAgain, clock.now) << "told to ask again now";
        nextAsk[next] = answer.askAgain;
        continue;
      }
      ASSERT_LE(answer.bytes, limiter->Quantum());
      received[next] += answer.bytes;
      total += answer.bytes;
      const double seconds = std::chrono::duration<double>(clock.now - start).count();
      ASSERT_LE(static_cast<double>(total - startTotal),
                static_cast<double>(limiter->Rate()) * seconds + bound + 1e-3)
          << "a burst beyond the bound after " << seconds << " s";
    }
    FAIL() << "the simulation did not reach its end";
  }
};

TEST(RateLimiter, HoldsTheRateWithBoundedBurstsForAnyNumberOfConnections) {
  const std::uint64_t kRate = 256 * 1024;
  for (const std::size_t connections : {std::size_t{1}, std::size_t{2}, std::size_t{6}}) {
    TSimulation sim(kRate, std::vector<bool>(connections, false));
    sim.Run(sim.clock.now + std::chrono::seconds(10));
    if (HasFatalFailure()) return;
    // Ten seconds of the rate and the full bucket it started with, within one grant.
    const double expected = 10.0 * kRate + 2.0 * sim.limiter->Quantum();
    EXPECT_NEAR(static_cast<double>(sim.total), expected,
                static_cast<double>(sim.limiter->Quantum()))
        << connections << " connections";
    // Each connection has its share, within a grant or two.
    for (const std::uint64_t bytes : sim.received) {
      EXPECT_NEAR(static_cast<double>(bytes), expected / static_cast<double>(connections),
                  2.0 * sim.limiter->Quantum())
          << connections << " connections";
    }
  }
}

TEST(RateLimiter, TheFirstLineIsServedAheadOfTheOthers) {
  TSimulation sim(64 * 1024, {false, true, false});
  sim.Run(sim.clock.now + std::chrono::seconds(4));
  if (HasFatalFailure()) return;
  // The others had the bucket's first bytes before the turn asked, and nothing after.
  EXPECT_GE(sim.received[1], 4u * 64 * 1024 - 2 * sim.limiter->Quantum());
  EXPECT_LE(sim.received[0] + sim.received[2], 2u * sim.limiter->Quantum());

  // Once the turn's transfer ends, the others take turns again.
  sim.shares[1].reset();
  const std::uint64_t before0 = sim.received[0];
  const std::uint64_t before2 = sim.received[2];
  sim.Run(sim.clock.now + std::chrono::seconds(4));
  if (HasFatalFailure()) return;
  EXPECT_NEAR(static_cast<double>(sim.received[0] - before0), 2.0 * 64 * 1024,
              2.0 * sim.limiter->Quantum());
  EXPECT_NEAR(static_cast<double>(sim.received[2] - before2), 2.0 * 64 * 1024,
              2.0 * sim.limiter->Quantum());
}

TEST(RateLimiter, AskingTheOtherWayMovesToTheBackOfTheOtherLine) {
  TFakeClock clock;
  TRateLimiter limiter(16 * 1024, clock.Reader());  // quantum 1 KiB, bucket 2 KiB
  TRateShare a(limiter), b(limiter), c(limiter);
  // Empty the bucket.
  ASSERT_EQ(a.Ask(1024).bytes, 1024u);
  ASSERT_EQ(a.Ask(1024).bytes, 1024u);
  EXPECT_EQ(a.Ask(1024).bytes, 0u);  // a waits first in the others' line, then b
  EXPECT_EQ(b.Ask(1024).bytes, 0u);
  EXPECT_EQ(c.Ask(1024, true).bytes, 0u);  // c goes ahead of both
  clock.now += milliseconds(64);           // one quantum's time
  EXPECT_EQ(a.Ask(1024).bytes, 0u);
  EXPECT_EQ(b.Ask(1024).bytes, 0u);
  EXPECT_EQ(c.Ask(1024, true).bytes, 1024u);
  // b now asks as first: ahead of a, which waited longer in the other line.
  EXPECT_EQ(b.Ask(1024, true).bytes, 0u);
  clock.now += milliseconds(64);
  EXPECT_EQ(a.Ask(1024).bytes, 0u);
  EXPECT_EQ(b.Ask(1024, true).bytes, 1024u);
  clock.now += milliseconds(64);
  EXPECT_EQ(a.Ask(1024).bytes, 1024u);
}

TEST(RateLimiter, ARefusalSaysWhenTheGrantCanComeAndAPlaceGivenUpFreesTheLine) {
  TFakeClock clock;
  TRateLimiter limiter(16000, clock.Reader());  // 16 bytes a millisecond, quantum 1 KiB
  TRateShare a(limiter), b(limiter);
  ASSERT_EQ(a.Ask(2048).bytes, 1024u);
  ASSERT_EQ(a.Ask(1024).bytes, 1024u);
  // A small want is granted as soon as its bytes are there.
  TRateLimiter::TAnswer answer = a.Ask(160);
  ASSERT_EQ(answer.bytes, 0u);
  EXPECT_EQ(answer.askAgain, clock.now + milliseconds(10));
  // b waits behind a's 160 bytes.
  answer = b.Ask(320);
  ASSERT_EQ(answer.bytes, 0u);
  EXPECT_EQ(answer.askAgain, clock.now + milliseconds(30));
  clock.now += milliseconds(20);
  EXPECT_EQ(b.Ask(320).bytes, 0u) << "granted ahead of a, whose bytes are there";
  // a gives its place up: b is served from what came in.
  a.Leave();
  EXPECT_EQ(b.Ask(320).bytes, 320u);
  // A destroyed share leaves the line too.
  {
    TRateShare gone(limiter);
    EXPECT_EQ(gone.Ask(1024).bytes, 0u);
  }
  clock.now += milliseconds(20);
  EXPECT_EQ(b.Ask(320).bytes, 320u);
}

TEST(RateLimiter, BytesGivenBackAreGrantedAgainUpToTheBucketsSize) {
  TFakeClock clock;
  TRateLimiter limiter(16 * 1024, clock.Reader());
  TRateShare a(limiter);
  ASSERT_EQ(a.Ask(1024).bytes, 1024u);
  ASSERT_EQ(a.Ask(1024).bytes, 1024u);
  EXPECT_EQ(a.Ask(1024).bytes, 0u);
  a.GiveBack(1000);
  EXPECT_EQ(a.Ask(1000).bytes, 1000u);
  a.GiveBack(1u << 20);  // more than was ever taken: the bucket holds two quanta
  EXPECT_EQ(a.Ask(1024).bytes, 1024u);
  EXPECT_EQ(a.Ask(1024).bytes, 1024u);
  EXPECT_EQ(a.Ask(1024).bytes, 0u);
}

// Threads asking at once on the real clock: what they are granted never passes the rate times
// the time taken plus the bucket, however they are scheduled.
TEST(RateLimiter, ThreadsAskingAtOnceStayWithinTheBound) {
  const std::uint64_t kRate = 512 * 1024;
  TRateLimiter limiter(kRate);
  std::atomic<std::uint64_t> granted{0};
  const TClock::time_point start = TClock::now();
  const TClock::time_point end = start + milliseconds(400);
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      TRateShare share(limiter);
      while (TClock::now() < end) {
        const TRateLimiter::TAnswer answer = share.Ask(8192, k == 0);
        if (answer.bytes > 0) {
          granted += answer.bytes;
        } else {
          std::this_thread::sleep_until(std::min(answer.askAgain, end));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  EXPECT_LE(static_cast<double>(granted.load()),
            static_cast<double>(kRate) * seconds + 2.0 * limiter.Quantum());
  EXPECT_GT(granted.load(), 0u);
}

}  // namespace
}  // namespace vornak::http
