// Where the time of checking local files goes, kept when a profile is asked for: the processor
// time spent hashing and the time spent waiting in reads, over every thread that checks files,
// with the count of files and bytes digested.
#pragma once

#include <atomic>
#include <cstdint>

namespace vornak {

struct TDigestProfile {
  std::atomic<std::int64_t> hashNs{0};  // processor time checking files (hashing), all threads
  std::atomic<std::int64_t> readNs{0};  // wall time opening, reading and closing, all threads
  std::atomic<std::int64_t> files{0};   // local files digested
  std::atomic<std::int64_t> bytes{0};   // their bytes
};

}  // namespace vornak
