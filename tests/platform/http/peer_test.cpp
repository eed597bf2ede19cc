// The client against a server nobody here wrote: Python's http.server on 127.0.0.1, serving a
// temporary folder. Bodies are compared byte for byte with the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/http/http_client.h"
#include "tests/support/scripted_server.h"

extern char** environ;

namespace vornak::http {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Text(const TBodyBuffer& body) {
  std::string out;
  for (auto piece : body.RemainingPieces()) out.append(piece.data(), piece.size());
  return out;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
    for (int attempt = 0; attempt < 5 && pid_ == 0; ++attempt) {
      port_ = test::UnusedPort();
      const std::string port = std::to_string(port_);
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
        if (Accepts(port_)) {
          pid_ = pid;
          break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(50ms);
      }
      if (pid_ == 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  }
  ~PythonServer() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return pid_ != 0; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  pid_t pid_ = 0;
  std::uint16_t port_ = 0;
};

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vornak-http-peer-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(PeerTest, PythonHttpServerBodiesMatchTheFiles) {
  std::string big(3 * TBodyBuffer::kSegmentSize + 4321, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
  fs::create_directory(folder_ / "sub");
  WriteFile(folder_ / "big.bin", big);
  WriteFile(folder_ / "empty.txt", "");
  WriteFile(folder_ / "a b.xml", "\xEF\xBB\xBF<?xml?>\r\n<Files/>\r\n");
  WriteFile(folder_ / "sub" / "inner.txt", "inner");

  PythonServer server(folder_);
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

}  // namespace
}  // namespace vornak::http
