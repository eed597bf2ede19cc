// vornak-bench-probe: our side of the in-process pairs that bench/compare times against peer
// programs. Each command does one piece of the updater's work the way the pass does it, and
// nothing else, so that its whole-process time compares with the peer's.
//
//   vornak-bench-probe md5-buffer vornak|openssl [MiB]
//       MD5 of a buffer in memory (256 MiB by default). The buffer is filled first; only the
//       hashing is timed, and its seconds are printed on stdout with the digest.
//   vornak-bench-probe digest-files LISTFILE [--read-size=N]
//       FileDigestText of every path named in LISTFILE (one per line), printed as md5sum does.
//       With --read-size, the same engine is fed from reads of N bytes (a multiple of 64)
//       instead: not what the updater may do (its hash unit reads 8 KiB at a time), but it shows
//       what that read size costs.
//   vornak-bench-probe read-list FILE [--repeat=N]
//       Reads FILE, loads it as the list file and reads it into an update list, as the pass does
//       with a fetched list; prints the entry count. With --repeat, the load and read are done N
//       times and the seconds per read are printed (the file is read once).
//   vornak-bench-probe fetch-run URLFILE [--connections=N] [--depth=D]
//       Fetches every address named in URLFILE (one per line) into memory over N connections
//       (default 1), each a client with kept connections taking the next address from one shared
//       queue as its Run asks (THttpCli::Run), with up to D requests in flight on a connection
//       (default THttpCli::kPipelineDepth; 1: none). Prints the seconds and the files fetched;
//       fails when a file failed. The HTTP side of a pass alone, for choosing the depth.
//   vornak-bench-probe peak-rss COMMAND [ARGS...]
//       Runs the command with its output discarded and prints its exit status and its peak
//       resident set in KiB. Measured here rather than from a large parent such as Python: a
//       child's peak counts the memory of the process it was forked from until it runs exec.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/xml/xml_document.h"
#include "update/hash/file_digest.h"
#include "update/hash/hash.h"
#include "update/hash/md5.h"
#include "update/list/update_list.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::uint8_t> MakeBuffer(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint64_t x = 0x9e3779b97f4a7c15u;  // xorshift64, eight bytes a step
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(bytes.data() + i, &x, 8);
  }
  for (; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

std::string VornakDigest(const std::vector<std::uint8_t>& data) {
  std::uint8_t area[vornak::MD5StateSize];
  vornak::TMD5Hash engine;
  engine.StartDigest(area, std::string_view{});
  // AddData takes a 32-bit length: feed whole 1 GiB-or-less runs of blocks, then the rest.
  constexpr std::size_t kRun = std::size_t{1} << 30;
  std::size_t offset = 0;
  while (data.size() - offset > kRun) {
    engine.AddData(data.data() + offset, static_cast<std::int32_t>(kRun), false);
    offset += kRun;
  }
  engine.AddData(data.data() + offset, static_cast<std::int32_t>(data.size() - offset), true);
  return vornak::MD5DigestText(area);
}

std::string OpenSSLDigest(const std::vector<std::uint8_t>& data) {
  EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (md == nullptr || ctx == nullptr) throw std::runtime_error("no OpenSSL MD5");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestInit_ex(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, data.data(), data.size());
  EVP_DigestFinal_ex(ctx, digest, &length);
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  return vornak::HexText(digest, static_cast<std::int32_t>(length));
}

int Md5Buffer(const std::vector<std::string>& args) {
  if (args.empty()) throw std::invalid_argument("md5-buffer vornak|openssl [MiB]");
  const std::size_t mib = args.size() > 1 ? std::stoul(args[1]) : 256;
  const std::vector<std::uint8_t> data = MakeBuffer(mib << 20);
  const Clock::time_point start = Clock::now();
  std::string digest;
  if (args[0] == "vornak") {
    digest = VornakDigest(data);
  } else if (args[0] == "openssl") {
    digest = OpenSSLDigest(data);
  } else {
    throw std::invalid_argument("md5-buffer: unknown side " + args[0]);
  }
  const double seconds = SecondsSince(start);
  std::printf("%.6f %s\n", seconds, digest.c_str());
  return 0;
}

// The engine fed from reads of `size` bytes, the file opened as DigestFile opens it.
std::string DigestWithReadSize(const std::string& path, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> buffer(size);
  std::uint8_t area[vornak::MD5StateSize];
  vornak::TMD5Hash engine;
  engine.StartDigest(area, std::string_view{});
  for (;;) {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd, buffer.data() + got, size - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    const bool last = got < size;
    engine.AddData(buffer.data(), static_cast<std::int32_t>(got), last);
    if (last) break;
  }
  ::close(fd);
  return vornak::MD5DigestText(area);
}

int DigestFiles(const std::vector<std::string>& args) {
  if (args.empty()) throw std::invalid_argument("digest-files LISTFILE [--read-size=N]");
  std::size_t readSize = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--read-size=", 0) == 0) readSize = std::stoul(args[i].substr(12));
  }
  if (readSize % 64 != 0) throw std::invalid_argument("--read-size must be a multiple of 64");
  std::ifstream list(args[0]);
  if (!list) throw std::runtime_error("cannot read " + args[0]);
  std::string out;
  std::string path;
  while (std::getline(list, path)) {
    if (path.empty()) continue;
    out += readSize > 0 ? DigestWithReadSize(path, readSize) : vornak::FileDigestText(path);
    out += "  ";
    out += path;
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int ReadList(const std::vector<std::string>& args) {
  if (args.empty()) throw std::invalid_argument("read-list FILE [--repeat=N]");
  int repeat = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--repeat=", 0) == 0) repeat = std::stoi(args[i].substr(9));
  }
  std::ifstream in(args[0], std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + args[0]);
  std::string body(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(body.data(), static_cast<std::streamsize>(body.size()))) {
    throw std::runtime_error("cannot read " + args[0]);
  }
  vornak::xml::TXmlDocument reader;
  vornak::TUpdateInfo list;
  const Clock::time_point start = Clock::now();
  const int rounds = repeat > 0 ? repeat : 1;
  for (int i = 0; i < rounds; ++i) {
    list.Clear();
    if (repeat > 0) {
      vornak::LoadListFile(reader, body);
    } else {
      // As the pass does with the fetched body: the reader keeps the string.
      vornak::LoadListFileString(reader, std::move(body));
    }
    vornak::ReadUpdateList(reader, list);
  }
  const double seconds = SecondsSince(start) / rounds;
  if (repeat > 0) {
    std::printf("%.6f %zu\n", seconds, list.Count());
  } else {
    std::printf("%zu\n", list.Count());
  }
  return 0;
}

int PeakRss(const std::vector<std::string>& args) {
  if (args.empty()) throw std::invalid_argument("peak-rss COMMAND [ARGS...]");
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%d %ld\n", code, usage.ru_maxrss);
  return 0;
}

// The addresses of a fetch-run, shared by its connections: each takes the next one when its run
// asks, and counts what failed.
class TSharedAddresses {
 public:
  explicit TSharedAddresses(std::vector<std::string> addresses)
      : FAddresses(std::move(addresses)) {}
  const std::string* Next() {
    const std::size_t index = FNext.fetch_add(1);
    return index < FAddresses.size() ? &FAddresses[index] : nullptr;
  }
  std::atomic<std::size_t> failed{0};
  std::atomic<std::size_t> fetched{0};

 private:
  std::vector<std::string> FAddresses;
  std::atomic<std::size_t> FNext{0};
};

// One connection's queue over the shared addresses: a request and a memory sink per address.
class TConnectionQueue : public vornak::http::THttpCli::ARequestQueue {
 public:
  explicit TConnectionQueue(TSharedAddresses& shared) : FShared(shared) {}
  vornak::http::THttpCli::TRequest* Next() override {
    const std::string* address = FShared.Next();
    if (address == nullptr) return nullptr;
    auto entry = std::make_unique<TEntry>();
    entry->request.address = *address;
    entry->request.options.sink = &entry->sink;
    FEntries.push_back(std::move(entry));
    return &FEntries.back()->request;
  }
  void Completed(vornak::http::THttpCli::TRequest& request, std::exception_ptr error) override {
    (error ? FShared.failed : FShared.fetched).fetch_add(1);
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", request.address.c_str(), e.what());
      }
    }
    for (auto& entry : FEntries) {
      if (&entry->request == &request) entry->sink.Take();  // the body is not kept
    }
  }
  bool Restart(vornak::http::THttpCli::TRequest&) override { return true; }

 private:
  struct TEntry {
    vornak::http::THttpCli::TRequest request;
    vornak::http::TMemorySink sink;
  };
  TSharedAddresses& FShared;
  std::vector<std::unique_ptr<TEntry>> FEntries;
};

int FetchRun(const std::vector<std::string>& args) {
  if (args.empty()) throw std::invalid_argument("fetch-run URLFILE [--connections=N] [--depth=D]");
  unsigned connections = 1;
  std::size_t depth = vornak::http::THttpCli::kPipelineDepth;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--connections=", 0) == 0) {
      connections = static_cast<unsigned>(std::stoul(args[i].substr(14)));
    } else if (args[i].rfind("--depth=", 0) == 0) {
      depth = std::stoul(args[i].substr(8));
    } else {
      throw std::invalid_argument("unknown option " + args[i]);
    }
  }
  std::vector<std::string> addresses;
  std::ifstream in(args[0]);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) addresses.push_back(line);
  }
  TSharedAddresses shared(std::move(addresses));
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (unsigned k = 0; k < connections; ++k) {
    threads.emplace_back([&] {
      vornak::http::THttpCli client;
      client.SetKeepAlive(true);
      TConnectionQueue queue(shared);
      vornak::http::THttpCli::TRunOptions options;
      options.depth = depth;
      client.Run(queue, options);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("%.4f %zu\n", SecondsSince(start), shared.fetched.load());
  return shared.failed.load() == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> all(argv + 1, argv + argc);
  if (all.empty()) {
    std::fprintf(stderr, "usage: vornak-bench-probe md5-buffer|digest-files|read-list ...\n");
    return 2;
  }
  const std::vector<std::string> args(all.begin() + 1, all.end());
  try {
    if (all[0] == "md5-buffer") return Md5Buffer(args);
    if (all[0] == "digest-files") return DigestFiles(args);
    if (all[0] == "read-list") return ReadList(args);
    if (all[0] == "peak-rss") return PeakRss(args);
    if (all[0] == "fetch-run") return FetchRun(args);
    std::fprintf(stderr, "vornak-bench-probe: unknown command %s\n", all[0].c_str());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vornak-bench-probe: %s\n", error.what());
    return 1;
  }
}
