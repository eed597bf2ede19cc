#include "run_test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "platform/fs/io_error.h"
#include "platform/fs/local_files.h"

namespace vornak::testing {

std::ostream& operator<<(std::ostream& out, const TLine& line) {
  return out << std::hex << std::setw(6) << std::setfill('0') << line.colour << std::dec << " \""
             << line.text << "\"";
}

void TFakeHost::Record(std::string event) {
  events.push_back(event);
  // Runs inside the host call, so the pass waits until the hook returns: a sleep or a file change
  // made there falls between two known steps.
  if (hook) hook(event);
}

void TFakeHost::AddLine(TColor colour, const std::string& text) {
  lines.push_back({colour, text});
  Record("add");
}

void TFakeHost::ReplaceLine(int index, TColor colour, const std::string& text) {
  // With 3 lines the valid indexes are 0 to 2. ADD_FAILURE marks the test failed without leaving
  // the function, so the return is what keeps the write below inside the vector.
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

void TFakeHost::PostIncLabel() {
  if (userBreak) return;
  Record("label " + counterText);
}

void TFakeHost::PostIncProgress() {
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

bool TFakeHost::StopRequested() {
  const int asked = ++stopQuestions;
  if (hook) hook("stop question " + std::to_string(asked));
  return userBreak.load();
}

TPassInputs TFakeHost::Inputs() {
  TPassInputs inputs;
  inputs.programDir = ProgramDir();
  inputs.serverBase = ServerBase();
  inputs.koreanUi = KoreanUi();
  inputs.listPublicKey = ListPublicKey();
  inputs.utcNow = UtcNow();
  inputs.digestHelpers = DigestHelpers();
  inputs.profile = Profile();
  inputs.questions = this;
  inputs.fetch = this;
  inputs.pool = FetchPool();
  inputs.sequences = this;
  inputs.reader = &XmlReader();
  inputs.list = &UpdateList();
  return inputs;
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

// Writes no byte order mark, since the pass refuses a list that begins with one. With no entries
// the Files element holds nothing but a line break.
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
  // The counter is shared by the folders of this process, and the process id keeps parallel
  // processes apart; a name left over from an earlier process just moves the loop on to the next
  // number.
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
  // mkdtemp writes the chosen letters over the six X's in place, so `pattern` holds the real
  // folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Reachable by the unprivileged user some checks run as.
  ::chmod(pattern.c_str(), 0755);
  FPath = pattern + "/";
}

#endif

TTempDir::~TTempDir() {
  // With an error code, remove_all reports a failure instead of throwing it, so a folder that
  // cannot be removed does not end the program from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

void WriteFile(const std::string& path, std::string_view content) {
  test::WriteBytes(path, std::string(content));
}

std::optional<std::string> ReadFile(const std::string& path) {
  return test::ReadBytes(path);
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
  // 0 carries no file type, so S_ISREG on the result is false for a path that does not exist.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode;
}

#endif

std::string MakeDirectoryError(const std::string& path) {
  try {
    fs::MakeDirectory(path);
    return "made";
  } catch (const fs::EInOutError& error) {
    return error.what();
  }
}

http::TBodyBuffer BodyOf(std::string_view bytes) {
  http::TBodyBuffer body;
  body.Append(bytes.data(), bytes.size());
  return body;
}

std::string Describe(const TFakeHost& host) {
  std::ostringstream out;
  for (const TLine& line : host.lines) {
    // setw holds for one output only and is set again for each line; the fill turns colour 0 into
    // 000000.
    out << std::hex << std::setw(6) << std::setfill('0') << line.colour << std::dec << ' '
        << line.text << '\n';
  }
  out << "auto=" << (host.autoUpdate ? 1 : 0) << '\n';
  for (const std::string& address : host.asked) out << "asked " << address << '\n';
  return out.str();
}

}  // namespace vornak::testing
