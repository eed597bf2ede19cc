// MD5 throughput of the hash unit against OpenSSL's MD5 (through EVP, its assembly core where it
// has one): a 256 MiB buffer in memory, and a 256 MiB file hashed by FileDigestText against an
// OpenSSL read loop over the same file. Run with --benchmark_enable_random_interleaving=true on a
// busy machine so that noise falls on both sides alike.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/hash/file_digest.h"
#include "update/hash/hash.h"
#include "update/hash/md5.h"

namespace {

// 256 << 20 is 268,435,456 bytes, which still fits the 32-bit length that AddData takes (at most
// 2,147,483,647), so VornakBufferDigest can pass the buffer in one call. A size of 2 GiB or more
// would need splitting.
constexpr std::size_t DataSize = std::size_t{256} << 20;

// Filled on the first call and shared from then on. The temporary file is written from the same
// bytes, so buffer and file digests can be compared with one another.
const std::vector<std::uint8_t>& Data() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> bytes(DataSize);
    std::uint64_t x = 0x9e3779b97f4a7c15u;  // xorshift64: cheap, and not all zeros
    for (auto& byte : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      byte = static_cast<std::uint8_t>(x >> 32);
    }
    return bytes;
  }();
  return data;
}

// The data written once to a file in a fresh temporary directory, removed at exit.
class BenchFile {
 public:
  BenchFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornak-md5-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // mkdtemp replaces the XXXXXX in place, so the folder's name can be taken from the pattern
    // only after the call.
    FDir = pattern;
    FPath = (FDir / "data.bin").string();
    std::ofstream out(FPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Data().data()), static_cast<std::streamsize>(DataSize));
    if (!out) throw std::runtime_error("cannot write " + FPath);
  }
  ~BenchFile() {
    // The error_code overload reports a failed removal instead of throwing, since an exception
    // leaving a destructor would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::filesystem::path FDir;
  std::string FPath;
};

// The file is made on first use and removed when statics are destroyed, which std::exit also does.
const std::string& FilePath() {
  static const BenchFile file;
  return file.Path();
}

// Owns the fetched algorithm and one context. Each digest is Start, any number of Updates, then
// Finish; Start resets the context, so one object serves every iteration and the fetch stays out
// of the timed loops.
class OpenSSLMD5 {
 public:
  OpenSSLMD5() : FMd(EVP_MD_fetch(nullptr, "MD5", nullptr)), FCtx(EVP_MD_CTX_new()) {
    if (FMd == nullptr || FCtx == nullptr) throw std::runtime_error("no OpenSSL MD5");
  }
  ~OpenSSLMD5() {
    EVP_MD_CTX_free(FCtx);
    EVP_MD_free(FMd);
  }
  void Start() { EVP_DigestInit_ex(FCtx, FMd, nullptr); }
  void Update(const void* data, std::size_t size) { EVP_DigestUpdate(FCtx, data, size); }
  std::string Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(FCtx, digest, &length);
    return vornak::HexText(digest, static_cast<std::int32_t>(length));
  }

 private:
  EVP_MD* FMd;
  EVP_MD_CTX* FCtx;
};

std::string VornakBufferDigest() {
  std::uint8_t area[vornak::MD5StateSize];
  vornak::TMD5Hash engine;
  engine.StartDigest(area, std::string_view{});
  // The final true marks this as the last data, so the digest is complete in `area` when
  // MD5DigestText reads it.
  engine.AddData(Data().data(), static_cast<std::int32_t>(DataSize), true);
  return vornak::MD5DigestText(area);
}

std::string OpenSSLBufferDigest(OpenSSLMD5& md5) {
  md5.Start();
  md5.Update(Data().data(), DataSize);
  return md5.Finish();
}

// The same loop as DigestFile: one buffer, fixed-size reads until a short one.
std::string OpenSSLFileDigest(OpenSSLMD5& md5, const std::string& path, std::size_t chunk) {
  std::vector<unsigned char> buffer(chunk);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  md5.Start();
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), chunk);
    // A short read does not end the loop, only a result of 0 or less. With full reads of 8192
    // bytes the file takes 32,768 reads and one more that returns 0.
    if (got <= 0) break;
    md5.Update(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return md5.Finish();
}

// Runs its check once per process, however many benchmarks call it. Called before the timing
// loops, it also gets the buffer filled and the file written outside the measured time. A mismatch
// exits with status 1, so no speed is reported for a wrong digest.
void CheckSameDigests() {
  static const bool checked = [] {
    OpenSSLMD5 md5;
    const std::string expected = OpenSSLBufferDigest(md5);
    if (VornakBufferDigest() != expected || vornak::FileDigestText(FilePath()) != expected ||
        OpenSSLFileDigest(md5, FilePath(), 8192) != expected) {
      std::fprintf(stderr, "digests differ\n");
      std::exit(1);
    }
    return true;
  }();
  (void)checked;
}

void BmVornakMD5Buffer(benchmark::State& state) {
  CheckSameDigests();
  for (auto _ : state) benchmark::DoNotOptimize(VornakBufferDigest());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}

void BmOpenSslmD5Buffer(benchmark::State& state) {
  CheckSameDigests();
  // Made outside the loop, so only hashing is timed, not the algorithm lookup.
  OpenSSLMD5 md5;
  for (auto _ : state) benchmark::DoNotOptimize(OpenSSLBufferDigest(md5));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}

void BmVornakFileDigestText(benchmark::State& state) {
  CheckSameDigests();
  for (auto _ : state) benchmark::DoNotOptimize(vornak::FileDigestText(FilePath()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}

// Arg: the read size. 8192 is what DigestFile uses; 65536 shows what larger reads would give.
void BmOpenSslFileLoop(benchmark::State& state) {
  CheckSameDigests();
  OpenSSLMD5 md5;
  const auto chunk = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(OpenSSLFileDigest(md5, FilePath(), chunk));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DataSize));
}

// The fastest repetition is the one least disturbed by other load: 3.1, 2.9, 3.0 gives 2.9. An
// empty set gives 0.
double Minimum(const std::vector<double>& values) {
  double least = values.empty() ? 0 : values.front();
  for (const double v : values) least = v < least ? v : least;
  return least;
}

// Seven repetitions of at least one second each. The expansion ends without a semicolon so that
// Arg and ComputeStatistics can be chained on.
#define VORNAK_MD5_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(7)->MinTime(1.0)

VORNAK_MD5_BENCH(BmVornakMD5Buffer)->ComputeStatistics("min", Minimum);
VORNAK_MD5_BENCH(BmOpenSslmD5Buffer)->ComputeStatistics("min", Minimum);
VORNAK_MD5_BENCH(BmVornakFileDigestText)->ComputeStatistics("min", Minimum);
VORNAK_MD5_BENCH(BmOpenSslFileLoop)->Arg(8192)->Arg(65536)->ComputeStatistics("min", Minimum);

}  // namespace

BENCHMARK_MAIN();
