#include "platform/http/rate_limiter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vornak::http {
namespace {

constexpr std::size_t kMinQuantum = std::size_t{1} << 10;
constexpr std::size_t kMaxQuantum = std::size_t{64} << 10;
// The bucket is counted in fractions of a byte; a shortfall below this is rounding, not a wait.
constexpr double kRounding = 1e-6;

}  // namespace

std::size_t TRateLimiter::QuantumFor(std::uint64_t bytesPerSecond) {
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(bytesPerSecond / 16, kMinQuantum, kMaxQuantum));
}

TRateLimiter::TRateLimiter(std::uint64_t bytesPerSecond, TNow now)
    : FRate(std::max<std::uint64_t>(bytesPerSecond, 1)),
      FQuantum(QuantumFor(FRate)),
      // Two quanta, so that a connection that comes back a little late to take its grant finds
      // the bytes that came in meanwhile instead of a full bucket that let them go.
      FCapacity(2.0 * static_cast<double>(FQuantum)),
      FNow(std::move(now)),
      FTokens(FCapacity),
      FFilledAt(FNow()) {}

void TRateLimiter::Fill(TClock::time_point now) {
  if (now <= FFilledAt) return;  // another thread read the clock later and filled already
  const double seconds = std::chrono::duration<double>(now - FFilledAt).count();
  FTokens = std::min(FCapacity, FTokens + seconds * static_cast<double>(FRate));
  FFilledAt = now;
}

TRateLimiter::TAnswer TRateLimiter::Ask(TTicket& ticket, bool& inFirstLine, std::size_t wanted,
                                        bool first) {
  const TClock::time_point now = FNow();
  const std::size_t need = std::clamp<std::size_t>(wanted, 1, FQuantum);
  std::lock_guard<std::mutex> guard(FLock);
  Fill(now);
  if (ticket != 0 && inFirstLine != first) {
    // Asked the other way than before: the back of the other line.
    std::deque<TWaiter>& old = inFirstLine ? FFirstLine : FLine;
    old.erase(std::find_if(old.begin(), old.end(),
                           [&](const TWaiter& waiter) { return waiter.ticket == ticket; }));
    ticket = 0;
  }
  if (ticket == 0) {
    ticket = FNextTicket++;
    inFirstLine = first;
    (first ? FFirstLine : FLine).push_back({ticket, need});
  }

  // The bytes that those ahead in line wait for stay theirs; a connection is granted once the
  // bucket holds them and its own.
  double ahead = 0;
  std::deque<TWaiter>& line = first ? FFirstLine : FLine;
  if (!first) {
    for (const TWaiter& waiter : FFirstLine) ahead += static_cast<double>(waiter.need);
  }
  auto mine = line.begin();
  for (; mine->ticket != ticket; ++mine) ahead += static_cast<double>(mine->need);
  mine->need = need;

  const double shortfall = ahead + static_cast<double>(need) - FTokens;
  if (shortfall <= kRounding) {
    line.erase(mine);
    ticket = 0;
    FTokens = std::max(0.0, FTokens - static_cast<double>(need));
    return {need, {}};
  }
  const auto wait = std::chrono::nanoseconds(
      static_cast<std::int64_t>(std::ceil(shortfall * 1e9 / static_cast<double>(FRate))));
  return {0, now + std::max(wait, std::chrono::nanoseconds(1))};
}

void TRateLimiter::Leave(TTicket& ticket, bool inFirstLine) {
  if (ticket == 0) return;
  std::lock_guard<std::mutex> guard(FLock);
  std::deque<TWaiter>& line = inFirstLine ? FFirstLine : FLine;
  line.erase(std::find_if(line.begin(), line.end(),
                          [&](const TWaiter& waiter) { return waiter.ticket == ticket; }));
  ticket = 0;
}

void TRateLimiter::GiveBack(std::size_t bytes) {
  std::lock_guard<std::mutex> guard(FLock);
  FTokens = std::min(FCapacity, FTokens + static_cast<double>(bytes));
}

}  // namespace vornak::http
