// The client against servers in processes of their own on 127.0.0.1: Python's http.server,
// which nobody here wrote, with bodies compared byte for byte with the files; and the scripted
// misbehaving server the command-line tests use, so that its scenarios are known to do what
// they say.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/address.h"
#include "platform/http/http_client.h"
#include "tests/platform/http/answer_text.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_server.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that the child
// processes get this process's environment.
extern char** environ;

namespace vornak::http {
namespace {

using test::Text;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Builds the expected request head from an address with the library's own functions, for
// comparison with what the server logged.
std::string BuildRequestText(const std::string& address) {
  return BuildRequest(ParseAddress(address));
}

// Tries one connection and closes it on return. The error_code overload keeps a refused connection
// from throwing, as refusal is the normal answer while a server is starting.
bool Accepts(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

// Python's http.server on a free port, ended (by its process id) with the fixture.
class PythonServer {
 public:
  explicit PythonServer(const fs::path& folder) {
    // The port may be taken between choosing and binding: try a few.
    for (int attempt = 0; attempt < 5 && FPid == 0; ++attempt) {
      FPort = test::UnusedPort();
      const std::string port = std::to_string(FPort);
      const std::string dir = folder.string();
      const char* argv[] = {"python3",     "-m",        "http.server", "--bind", "127.0.0.1",
                            "--directory", dir.c_str(), port.c_str(),  nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      const int rc =
          posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (rc != 0) return;
      // Ready when it accepts; gone when it could not bind.
      for (int i = 0; i < 200; ++i) {
        if (Accepts(FPort)) {
          FPid = pid;
          break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(50ms);
      }
      if (FPid == 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~PythonServer() {
    if (FPid != 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }
  bool Running() const { return FPid != 0; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + path;
  }

 private:
  pid_t FPid = 0;
  std::uint16_t FPort = 0;
};

class PeerTest : public ::testing::Test {
 protected:
  test::TScratchDir FScratch;
  const fs::path FFolder{FScratch.path()};
};

TEST_F(PeerTest, PythonHttpServerBodiesMatchTheFiles) {
  std::string big(3 * TBodyBuffer::kSegmentSize + 4321, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
  fs::create_directory(FFolder / "sub");
  test::WriteBytes((FFolder / "big.bin").string(), big);
  test::WriteBytes((FFolder / "empty.txt").string(), "");
  test::WriteBytes((FFolder / "a b.xml").string(), "\xEF\xBB\xBF<?xml?>\r\n<Files/>\r\n");
  test::WriteBytes((FFolder / "sub" / "inner.txt").string(), "inner");

  PythonServer server(FFolder);
  ASSERT_TRUE(server.Running());
  THttpCli client;
  client.SetStallLimit(60s);
  std::size_t begins = 0;
  std::size_t received = 0;
  client.OnDocBegin = [&] { ++begins; };
  client.OnDocData = [&](const char*, std::size_t n) { received += n; };

  EXPECT_TRUE(Text(client.Get(server.Url("/big.bin"))) == big);
  EXPECT_EQ(begins, 1u);
  EXPECT_EQ(received, big.size());
  EXPECT_EQ(Text(client.Get(server.Url("/empty.txt"))), "");
  EXPECT_EQ(Text(client.Get(server.Url("/a%20b.xml"))), "\xEF\xBB\xBF<?xml?>\r\n<Files/>\r\n");
  EXPECT_EQ(Text(client.Get(server.Url("/sub/inner.txt"))), "inner");
  // A folder without its slash is relocated to the listing.
  EXPECT_NE(Text(client.Get(server.Url("/sub"))).find("inner.txt"), std::string::npos);
  try {
    client.Get(server.Url("/missing.bin"));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const EHttpError& e) {
    EXPECT_STREQ(e.what(), "File not found");
  }
}

// A Python helper of tests/support that prints a line when it serves, beginning with its port;
// the rest of the line is kept (Line). Ended by SIGTERM with the fixture.
class PythonHelper {
 public:
  explicit PythonHelper(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const int rc = posix_spawnp(&FPid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      FPid = 0;
      close(out[0]);
      return;
    }
    pollfd ready{out[0], POLLIN, 0};
    while (FLine.find('\n') == std::string::npos && poll(&ready, 1, 20000) == 1) {
      char buffer[256];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      FLine.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (FLine.find('\n') != std::string::npos) {
      FLine.erase(FLine.find('\n'));
      FPort = std::stoi(FLine);
    }
  }
  ~PythonHelper() {
    if (FPid != 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }
  PythonHelper(const PythonHelper&) = delete;
  PythonHelper& operator=(const PythonHelper&) = delete;

  bool Running() const { return FPort != 0; }
  int Port() const { return FPort; }
  const std::string& Line() const { return FLine; }

 private:
  pid_t FPid = 0;
  int FPort = 0;
  std::string FLine;
};

std::string SupportScript(const char* name) {
  return std::string(VORNAK_SOURCE_DIR) + "/tests/support/" + name;
}

// tests/support/scripted_server.py, serving under /POI_files/.
class ScriptedPythonServer {
 public:
  ScriptedPythonServer(const fs::path& root, const fs::path& scenario, const fs::path& log)
      : FHelper({"python3", SupportScript("scripted_server.py"), "--root", root.string(),
                 "--prefix", "/POI_files/", "--scenario", scenario.string(), "--log",
                 log.string()}) {}
  bool Running() const { return FHelper.Running(); }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FHelper.Port()) + "/POI_files/" + path;
  }

 private:
  PythonHelper FHelper;
};

// nginx over a folder through tests/support/nginx_server.py, keeping connections as it does
// unless told otherwise; its access log marks each request that came in flight with "p".
class NginxServer {
 public:
  explicit NginxServer(const fs::path& root)
      : FHelper({"python3", SupportScript("nginx_server.py"), "--keepalive", root.string()}) {}
  bool Running() const { return FHelper.Running(); }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FHelper.Port()) + path;
  }
  std::string AccessLog() const {
    const std::string line = FHelper.Line();
    std::ifstream log(fs::path(line.substr(line.find(' ') + 1)) / "access.log");
    return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  }

 private:
  PythonHelper FHelper;
};

// A queue over addresses whose bodies go to memory: each request's outcome, body or error.
class TAddressQueue : public THttpCli::ARequestQueue {
 public:
  explicit TAddressQueue(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
      auto entry = std::make_unique<TEntry>();
      entry->request.address = address;
      entry->request.options.sink = &entry->sink;
      FEntries.push_back(std::move(entry));
    }
  }
  THttpCli::TRequest* Next() override {
    return FNext < FEntries.size() ? &FEntries[FNext++]->request : nullptr;
  }
  void Completed(THttpCli::TRequest& request, std::exception_ptr error) override {
    for (auto& entry : FEntries) {
      if (&entry->request != &request) continue;
      if (!error) {
        entry->outcome = Text(entry->sink.Body());
        continue;
      }
      try {
        std::rethrow_exception(error);
      } catch (const EHttpError& e) {
        entry->outcome = std::string("error: ") + e.what();
      }
    }
  }
  const std::string& Outcome(std::size_t i) const { return FEntries[i]->outcome; }

 private:
  struct TEntry {
    THttpCli::TRequest request;
    TMemorySink sink;
    std::string outcome = "not completed";
  };
  std::vector<std::unique_ptr<TEntry>> FEntries;
  std::size_t FNext = 0;
};

// nginx takes requests in flight as a server should: every body is its file's, on one
// connection, and nginx itself saw requests come before the answers to those ahead of them.
TEST_F(PeerTest, NginxTakesRequestsInFlight) {
  const std::size_t kFiles = 60;
  std::vector<std::string> contents;
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < kFiles; ++i) {
    // 0.5 to 48 KiB, as the add-on's small files are.
    std::string data(512 + (i * 7919) % (48 * 1024 - 512), '\0');
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<char>((k * 31 + i) >> 2);
    test::WriteBytes((FFolder / ("f" + std::to_string(i) + ".bin")).string(), data);
    contents.push_back(std::move(data));
  }
  NginxServer nginx(FFolder);
  ASSERT_TRUE(nginx.Running());
  for (std::size_t i = 0; i < kFiles; ++i) {
    addresses.push_back(nginx.Url("/f" + std::to_string(i) + ".bin"));
  }
  addresses.push_back(nginx.Url("/missing.bin"));
  THttpCli client;
  client.SetStallLimit(60s);
  client.SetKeepAlive(true);
  TAddressQueue queue(addresses);
  client.Run(queue, {});
  for (std::size_t i = 0; i < kFiles; ++i) {
    EXPECT_TRUE(queue.Outcome(i) == contents[i]) << i << ": " << queue.Outcome(i).substr(0, 80);
  }
  EXPECT_EQ(queue.Outcome(kFiles), "error: Not Found");

  std::vector<std::string> lines;
  std::istringstream log(nginx.AccessLog());
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), kFiles + 1);
  std::size_t in_flight = 0;
  std::set<std::string> connections;
  for (const std::string& line : lines) {
    const std::size_t last = line.rfind(' ');
    connections.insert(line.substr(last + 1));
    if (line.substr(last - 2, 2) == " p") ++in_flight;
  }
  EXPECT_EQ(connections.size(), 1u);
  // nginx marks a request that it read together with the one before: at least the first burst
  // after the connection's first answer (on loopback the later ones arrive one by one, each after
  // nginx has answered those ahead of it).
  EXPECT_GE(in_flight, THttpCli::kPipelineDepth - 1);
}

TEST_F(PeerTest, ScriptedPythonServerScenarios) {
  std::string big(300000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  fs::create_directories(FFolder / "root" / "sub");
  for (const char* name :
       {"big.bin", "chunked.bin", "cut.bin", "cutc.bin", "stall.bin", "dribble.bin", "reset.bin"}) {
    test::WriteBytes((FFolder / "root" / name).string(), big);
  }
  test::WriteBytes((FFolder / "root" / "sub" / "inner.txt").string(), "inner");
  test::WriteBytes((FFolder / "root" / "once.txt").string(), "second time");
  test::WriteBytes((FFolder / "scenario.json").string(), R"({
    "/POI_files/moved": {"action": "relocate", "location": "sub/inner.txt"},
    "/POI_files/status.bin": {"action": "status", "status": 403, "reason": "Forbidden"},
    "/POI_files/chunked.bin": {"action": "chunked", "chunk": 999, "extension": ";x=1",
                               "trailer": {"X-Sum": "1"}},
    "/POI_files/cut.bin": {"action": "cut"},
    "/POI_files/cutc.bin": {"action": "cut", "chunked": true},
    "/POI_files/stall.bin": {"action": "stall", "send": 100},
    "/POI_files/silent": {"action": "stall", "head": false},
    "/POI_files/dribble.bin": {"action": "dribble", "piece": 10, "pause": 0.2},
    "/POI_files/reset.bin": {"action": "reset", "send": 10},
    "/POI_files/garbage": {"action": "garbage"},
    "/POI_files/endless": {"action": "endless_headers"},
    "/POI_files/close": {"action": "close_delimited", "body": "to the end"},
    "/POI_files/once.txt": {"action": "status", "status": 500, "reason": "Busy", "times": 1}
  })");
  ScriptedPythonServer server(FFolder / "root", FFolder / "scenario.json", FFolder / "log.bin");
  ASSERT_TRUE(server.Running());

  THttpCli client;
  client.SetStallLimit(60s);
  auto fetch = [&](const std::string& path) {
    try {
      return Text(client.Get(server.Url(path)));
    } catch (const EHttpError& e) {
      return std::string("error: ") + e.what();
    }
  };
  EXPECT_TRUE(fetch("big.bin") == big);
  EXPECT_EQ(fetch("moved"), "inner");
  EXPECT_EQ(fetch("missing"), "error: Not Found");
  EXPECT_EQ(fetch("status.bin"), "error: Forbidden");
  EXPECT_TRUE(fetch("chunked.bin") == big);
  EXPECT_EQ(fetch("close"), "to the end");
  EXPECT_EQ(fetch("cut.bin"), "error: Connection closed before the whole body arrived");
  EXPECT_EQ(fetch("cutc.bin"), "error: Connection closed before the whole body arrived");
  EXPECT_EQ(fetch("reset.bin"), "error: Connection reset by peer (Error #104)");
  EXPECT_EQ(fetch("garbage"), "error: Invalid response");
  EXPECT_EQ(fetch("endless"), "error: Invalid response");
  EXPECT_EQ(fetch("once.txt"), "error: Busy");
  EXPECT_EQ(fetch("once.txt"), "second time");
  client.SetStallLimit(500ms);
  EXPECT_EQ(fetch("stall.bin"), "error: Timeout");
  EXPECT_EQ(fetch("silent"), "error: Timeout");
  EXPECT_EQ(fetch("dribble.bin"), "error: Timeout");

  // The log holds each request head exactly as sent, the first one first.
  std::ifstream log(FFolder / "log.bin", std::ios::binary);
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  const std::string first = BuildRequestText(server.Url("big.bin"));
  EXPECT_EQ(logged.substr(0, first.size()), first);
}

}  // namespace
}  // namespace vornak::http
