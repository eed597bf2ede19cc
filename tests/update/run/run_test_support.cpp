#include "run_test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace vornak::testing {

std::ostream& operator<<(std::ostream& out, const TLine& line) {
  return out << std::hex << std::setw(6) << std::setfill('0') << line.colour << std::dec << " \""
             << line.text << "\"";
}

void TFakeHost::Record(std::string event) {
  events.push_back(event);
  if (hook) hook(event);
}

void TFakeHost::AddLine(TColor colour, const std::string& text) {
  lines.push_back({colour, text});
  Record("add");
}

void TFakeHost::ReplaceLine(int index, TColor colour, const std::string& text) {
  if (index < 0 || index >= static_cast<int>(lines.size())) {
    ADD_FAILURE() << "ReplaceLine(" << index << ") with " << lines.size() << " lines";
    return;
  }
  lines[static_cast<std::size_t>(index)] = {colour, text};
  Record("replace " + std::to_string(index));
}

void TFakeHost::SetProgressRange(int maximum, int minimum, int position) {
  progressMaximum = maximum;
  progressMinimum = minimum;
  progressPosition = position;
  Record("range " + std::to_string(maximum) + " " + std::to_string(minimum) + " " +
         std::to_string(position));
}

void TFakeHost::SyncIncLabel() {
  if (userBreak) return;
  Record("label " + counterText);
}

void TFakeHost::SyncIncProgress() {
  if (userBreak) return;
  ++progressPosition;
  Record("progress " + std::to_string(progressPosition));
}

http::TBodyBuffer TFakeHost::HttpGet(const std::string& address) {
  asked.push_back(address);
  Record("get " + address);
  const auto found = responses.find(address);
  if (found == responses.end()) throw std::runtime_error("Not Found");
  if (!found->second.error.empty()) throw std::runtime_error(found->second.error);
  return BodyOf(found->second.body);
}

std::string TFakeHost::ProgramDir() {
  Record("programdir");
  return FProgramDir;
}

std::vector<std::string> TFakeHost::Texts() const {
  std::vector<std::string> texts;
  for (const TLine& line : lines) texts.push_back(line.text);
  return texts;
}

namespace {

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string ListXml(const std::vector<TListEntry>& entries) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Files>\r\n";
  for (const TListEntry& entry : entries) {
    xml += "  <File>\r\n";
    xml += "    <FileName>" + Escaped(entry.FileName) + "</FileName>\r\n";
    xml += "    <Name>display name</Name>\r\n";
    xml += "    <MD5>" + Escaped(entry.MD5) + "</MD5>\r\n";
    xml += "    <Modified>2011-01-01 00:00:00</Modified>\r\n";
    xml += "    <Size>1</Size>\r\n";
    xml += "    <LocalPath>" + Escaped(entry.LocalPath) + "</LocalPath>\r\n";
    xml += "    <ServerPath>" + Escaped(entry.ServerPath) + "</ServerPath>\r\n";
    xml += "  </File>\r\n";
  }
  xml += "</Files>\r\n";
  return xml;
}

#ifdef _WIN32

TTempDir::TTempDir() {
  char base[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathA(MAX_PATH, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPath failed");
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate = std::string(base, length) + "vornak-run-test-" +
                                  std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(counter++);
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      FPath = candidate + "\\";
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

#else

TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vornak-run-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Reachable by the unprivileged user some checks run as.
  ::chmod(pattern.c_str(), 0755);
  FPath = pattern + "/";
}

#endif

TTempDir::~TTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

#ifdef _WIN32

void MakeDir(const std::string& path) {
  if (!CreateDirectoryA(path.c_str(), nullptr)) throw std::runtime_error("cannot make " + path);
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

#else

void MakeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + path);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode;
}

#endif

http::TBodyBuffer BodyOf(std::string_view bytes) {
  http::TBodyBuffer body;
  body.Append(bytes.data(), bytes.size());
  return body;
}

#ifndef _WIN32

std::string RunInChild(const std::function<std::string()>& body, bool dropPrivileges) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "child failed: pipe";
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return "child failed: fork";
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string result;
    if (dropPrivileges && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      result = "child failed: cannot drop privileges";
    } else {
      try {
        result = body();
      } catch (const std::exception& error) {
        result = std::string("child failed: exception ") + error.what();
      }
    }
    const char* data = result.data();
    std::size_t left = result.size();
    while (left > 0) {
      const ssize_t written = ::write(pipeEnds[1], data, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child failed: status " + std::to_string(status) + " after \"" + output + "\"";
  }
  return output;
}

#endif

std::string Describe(const TFakeHost& host) {
  std::ostringstream out;
  for (const TLine& line : host.lines) {
    out << std::hex << std::setw(6) << std::setfill('0') << line.colour << std::dec << ' '
        << line.text << '\n';
  }
  out << "auto=" << (host.autoUpdate ? 1 : 0) << '\n';
  for (const std::string& address : host.asked) out << "asked " << address << '\n';
  return out.str();
}

}  // namespace vornak::testing
