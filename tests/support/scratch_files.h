// Test helpers for code that reads and writes small files: a scratch folder removed afterwards,
// whole-file reads and writes, a bounded wait for a file another process writes, and running a
// check in a child process, as an unprivileged user (tests run as root in CI, where permission
// checks always pass) or with limits the test process must not get.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace vornak::test {

// A fresh folder under the system's temporary folder, readable and searchable by everyone (so an
// unprivileged child can reach what is made for it), removed with everything in it.
class TScratchDir {
 public:
#ifdef _WIN32
  TScratchDir() {
    static unsigned counter = 0;
    const std::string base = std::filesystem::temp_directory_path().string();
    for (int attempt = 0; attempt < 1000 && path_.empty(); ++attempt) {
      const std::string candidate = base + "\\vornak-test-" +
                                    std::to_string(GetCurrentProcessId()) + "-" +
                                    std::to_string(counter++);
      if (CreateDirectoryA(candidate.c_str(), nullptr)) {
        path_ = candidate;
      } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
        break;
      }
    }
    if (path_.empty()) throw std::runtime_error("cannot make a scratch folder");
  }
  ~TScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
#else
  TScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornak-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
  }
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  ~TScratchDir() {
    std::error_code ignored;
    // Folders made unwritable for a test must be writable again to be emptied by a non-root run.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        ::chmod(it->path().c_str(), 0755);
      }
    }
    std::filesystem::remove_all(path_, ignored);
  }
#endif
  // The folder's path joined with `name` ("" gives the folder itself, without a separator).
  std::string operator/(const std::string& name) const {
    return name.empty() ? path_ : path_ + "/" + name;
  }
  const std::string& path() const {
    return path_;
  }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

inline std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls (bounded, generously) until the file exists, then returns its content; nothing when it
// never came. For files written by another process that renames them into place when complete.
inline std::optional<std::string> WaitForFile(
    const std::string& path, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::optional<std::string> bytes = ReadBytes(path)) return bytes;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

#ifndef _WIN32
// Runs `check` in a forked child and returns the text it returned. With `dropPrivileges` the
// child of a root process first becomes user and group 65534 without supplementary groups, so that
// permission checks apply to it; without, it keeps them (for a child that only sets resource
// limits). The text starts with "child failed" when the child could not drop its privileges,
// `check` threw, or the child did not end normally. Call it only from a single-threaded test.
inline std::string RunInChild(const std::function<std::string()>& check, bool dropPrivileges) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::fflush(nullptr);  // or the child's exit would write the parent's pending output again
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(fds[0]);
    std::string result;
    if (dropPrivileges && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      result = "child failed: cannot drop privileges";
    } else {
      try {
        result = check();
      } catch (const std::exception& e) {
        result = std::string("child failed: unexpected exception: ") + e.what();
      }
    }
    std::size_t done = 0;
    while (done < result.size()) {
      const ssize_t wrote = ::write(fds[1], result.data() + done, result.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) break;
      done += static_cast<std::size_t>(wrote);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got > 0) {
      result.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child failed: status " + std::to_string(status) + " after \"" + result + "\"";
  }
  return result;
}

// RunInChild as user 65534 when this process is root.
inline std::string RunAsNobody(const std::function<std::string()>& check) {
  return RunInChild(check, true);
}
#endif

}  // namespace vornak::test
