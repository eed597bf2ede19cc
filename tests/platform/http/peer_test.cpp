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
#include <string>
#include <thread>

#include "platform/http/address.h"
#include "platform/http/http_client.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_server.h"

extern char** environ;

namespace vornak::http {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string BuildRequestText(const std::string& address) {
  return BuildRequest(ParseAddress(address));
}

std::string Text(const TBodyBuffer& body) {
  std::string out;
  for (auto piece : body.RemainingPieces()) out.append(piece.data(), piece.size());
  return out;
}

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

// tests/support/scripted_server.py, its port read from the line it prints when ready.
class ScriptedPythonServer {
 public:
  ScriptedPythonServer(const fs::path& root, const fs::path& scenario, const fs::path& log) {
    const std::string script = std::string(VORNAK_SOURCE_DIR) + "/tests/support/scripted_server.py";
    const std::string root_text = root.string();
    const std::string scenario_text = scenario.string();
    const std::string log_text = log.string();
    const char* argv[] = {"python3",  script.c_str(),   "--root",     root_text.c_str(),
                          "--prefix", "/POI_files/",    "--scenario", scenario_text.c_str(),
                          "--log",    log_text.c_str(), nullptr};
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const int rc =
        posix_spawnp(&FPid, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      FPid = 0;
      close(out[0]);
      return;
    }
    std::string line;
    pollfd ready{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&ready, 1, 20000) == 1) {
      char buffer[64];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (line.find('\n') != std::string::npos) FPort = std::stoi(line);
  }
  ~ScriptedPythonServer() {
    if (FPid != 0) {
      kill(FPid, SIGTERM);
      waitpid(FPid, nullptr, 0);
    }
  }
  bool Running() const { return FPort != 0; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + "/POI_files/" + path;
  }

 private:
  pid_t FPid = 0;
  int FPort = 0;
};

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
