// Where a pass's time goes, kept when a profile is asked for (bench/compare reads it): the
// checking of local files (TDigestProfile) and the time the pass's own thread spent handing calls
// to the UI thread, waiting for digests other threads were making, and checking files itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "update/hash/digest_profile.h"

namespace vornak {

struct TPassProfile : TDigestProfile {
  std::atomic<std::int64_t> handoverNs{0};  // the pass's thread, in calls to the host's UI side
  std::atomic<std::int64_t> waitNs{0};      // the pass's thread, waiting for an early digest
  std::atomic<std::int64_t> ownNs{0};       // the pass's thread, checking files itself
  std::atomic<std::int64_t> listNs{0};      // the pass's thread, until the list was loaded
  std::atomic<std::int64_t> heldPeak{0};    // bytes: the most the bodies fetched ahead held
  std::atomic<int> threads{0};              // threads that digested files

  // "files=N bytes=B wall=S hash=S read=S handover=S wait=S own=S threads=T list=S held=B", times
  // in seconds.
  std::string Line(double wallSeconds) const {
    const auto seconds = [](const std::atomic<std::int64_t>& ns) { return ns.load() / 1e9; };
    char text[256];
    std::snprintf(text, sizeof text,
                  "files=%lld bytes=%lld wall=%.4f hash=%.4f read=%.4f handover=%.4f wait=%.4f "
                  "own=%.4f threads=%d list=%.4f held=%lld",
                  static_cast<long long>(files.load()), static_cast<long long>(bytes.load()),
                  wallSeconds, seconds(hashNs), seconds(readNs), seconds(handoverNs),
                  seconds(waitNs), seconds(ownNs), threads.load(), seconds(listNs),
                  static_cast<long long>(heldPeak.load()));
    return text;
  }
};

// Adds the wall time of its scope to a counter of the profile; nothing without a profile.
class TProfiledScope {
 public:
  explicit TProfiledScope(std::atomic<std::int64_t>* counter)
      : FCounter(counter), FStart(counter ? Clock::now() : Clock::time_point{}) {}
  ~TProfiledScope() {
    if (FCounter != nullptr) {
      FCounter->fetch_add(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - FStart).count(),
          std::memory_order_relaxed);
    }
  }
  TProfiledScope(const TProfiledScope&) = delete;
  TProfiledScope& operator=(const TProfiledScope&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  std::atomic<std::int64_t>* FCounter;
  Clock::time_point FStart;
};

}  // namespace vornak
