#include "update/hash/file_digest.h"

#include <chrono>
#include <cstdint>

#include "platform/fs/shared_file.h"
#include "platform/threads/thread_cpu_time.h"
#include "update/hash/digest_profile.h"
#include "update/hash/hash.h"
#include "update/hash/md5.h"

namespace vornak {

std::string FileDigestText(const std::string& path) {
  TLocalFileCheck check;
  CheckLocalFile(path, check);
  return std::move(check.digest);
}

bool CheckLocalFile(const std::string& path, TLocalFileCheck& check,
                    const std::atomic<bool>* cancel, TDigestProfile* profile) {
  using Clock = std::chrono::steady_clock;
  const auto start = profile ? Clock::now() : Clock::time_point{};
  const std::int64_t cpuStart = profile ? ThreadCpuNanoseconds() : 0;
  check.digest.clear();
  // Only a regular file (links followed) is a local file. Anything else, a FIFO or a device
  // included, yields no digest and so is never opened: opening or reading one could block.
  check.stamp = fs::StampAt(path);
  if (!check.stamp.isFile) return true;

  // The path has no NUL byte (the stamp would say no file), so the engine's name test is met.
  std::uint8_t state[MD5StateSize];
  std::int64_t readNs = 0;
  std::int64_t loopNs = 0;
  bool finished = false;
  {
    // A fresh engine and file per digest, gone on every path; an error travels on with no text
    // returned.
    TMD5Hash engine;
    engine.StartDigest(state, std::string_view{});
    fs::TSharedFile file;
    if (!file.Open(path)) throw EHashError(8);  // "File open error"
    const auto loopStart = profile ? Clock::now() : Clock::time_point{};
    finished = engine.DigestOpenedFile(file, -1, cancel, profile ? &readNs : nullptr);
    if (profile != nullptr) {
      loopNs =
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - loopStart).count();
      profile->files.fetch_add(1, std::memory_order_relaxed);
      profile->bytes.fetch_add(engine.ByteCount(), std::memory_order_relaxed);
    }
  }
  if (profile != nullptr) {
    // Processor time counts as hashing (copying from the page cache included); the wall time
    // outside the hashing part of the reading loop (opening, reading, closing) as waiting for
    // the file system. A thread that was not running while it hashed counts in neither.
    const std::int64_t total =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    const std::int64_t hashing = loopNs > readNs ? loopNs - readNs : 0;
    profile->hashNs.fetch_add(ThreadCpuNanoseconds() - cpuStart, std::memory_order_relaxed);
    profile->readNs.fetch_add(total > hashing ? total - hashing : 0, std::memory_order_relaxed);
  }
  if (!finished) return false;
  check.digest = MD5DigestText(state);
  return true;
}

}  // namespace vornak
