// The cap on the bytes a second that all connections of a program receive together: a token
// bucket filled at the rate, from which a connection takes before each read. Connections that ask
// wait in line, those that ask as `first` (the transfer a caller is waiting for) ahead of the
// others, the others in the order they asked; a grant is at most one quantum, after which a
// connection that wants more asks again at the back of its line, so connections take turns and
// none takes a long burst. The bucket holds at most two quanta: in any span of time T the grants
// add up to at most the rate times T plus two quanta.
//
// Nothing here waits. An answer without bytes says when to ask again; the caller waits for that
// itself, however it waits for other things (a socket, a request to abort). That time is the
// caller's own pacing, not the server's silence: a stall limit that measures the server leaves
// it out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace vornak::http {

class TRateShare;

class TRateLimiter {
 public:
  using TClock = std::chrono::steady_clock;
  // The clock the bucket fills by; tests give their own.
  using TNow = std::function<TClock::time_point()>;

  // `bytesPerSecond` 1 or more. The bucket starts full.
  explicit TRateLimiter(std::uint64_t bytesPerSecond, TNow now = &TClock::now);
  TRateLimiter(const TRateLimiter&) = delete;
  TRateLimiter& operator=(const TRateLimiter&) = delete;

  std::uint64_t Rate() const { return FRate; }
  // The largest grant: a sixteenth of a second's bytes, at least 1 KiB and at most 64 KiB.
  std::size_t Quantum() const { return FQuantum; }

  static std::size_t QuantumFor(std::uint64_t bytesPerSecond);

  struct TAnswer {
    std::size_t bytes = 0;  // granted: read at most this many now
    // When `bytes` is 0: the earliest time at which asking again may be granted.
    TClock::time_point askAgain{};
  };

 private:
  friend class TRateShare;
  using TTicket = std::uint64_t;

  TAnswer Ask(TTicket& ticket, bool& inFirstLine, std::size_t wanted, bool first);
  void Leave(TTicket& ticket, bool inFirstLine);
  void GiveBack(std::size_t bytes);
  void Fill(TClock::time_point now);

  const std::uint64_t FRate;
  const std::size_t FQuantum;
  const double FCapacity;
  const TNow FNow;

  struct TWaiter {
    TTicket ticket;
    std::size_t need;  // the grant it waits for: what it wants, at most one quantum
  };
  std::mutex FLock;  // guards what follows
  double FTokens;
  TClock::time_point FFilledAt;
  std::deque<TWaiter> FFirstLine;
  std::deque<TWaiter> FLine;
  TTicket FNextTicket = 1;
};

// One connection's place in a limiter's line: it joins when it asks and leaves when granted, when
// it leaves, or when it is destroyed. One thread at a time; the limiter must outlive it.
class TRateShare {
 public:
  explicit TRateShare(TRateLimiter& limiter) : FLimiter(limiter) {}
  ~TRateShare() { Leave(); }
  TRateShare(const TRateShare&) = delete;
  TRateShare& operator=(const TRateShare&) = delete;

  // Asks for up to `wanted` bytes (1 or more): a grant now, or the time to ask again, keeping
  // the place in line meanwhile. `first`: ahead of every connection that asks without it.
  TRateLimiter::TAnswer Ask(std::size_t wanted, bool first = false) {
    return FLimiter.Ask(FTicket, FInFirstLine, wanted, first);
  }
  // Gives up the place in line (the transfer ends or does not want to read any more).
  void Leave() { FLimiter.Leave(FTicket, FInFirstLine); }
  // Bytes granted and not received (a read that returned fewer) go back to the bucket.
  void GiveBack(std::size_t bytes) { FLimiter.GiveBack(bytes); }

 private:
  TRateLimiter& FLimiter;
  std::uint64_t FTicket = 0;  // 0: not in line
  bool FInFirstLine = false;
};

}  // namespace vornak::http
