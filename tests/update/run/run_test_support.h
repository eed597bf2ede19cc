// What the update-run tests share: a host that records what the pass does, temporary add-on
// folders, list files built from a few fields, and running a check in a child process (to drop
// root's privileges or set resource limits without touching the test process).
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/body_buffer.h"
#include "platform/xml/xml_document.h"
#include "tests/support/scratch_files.h"
#include "update/list/update_list.h"
#include "update/run/update_run.h"

namespace vornak::testing {

// Digests of small contents (RFC 1321's test suite), so no test trusts the digest code it
// exercises.
inline constexpr std::string_view kMd5Empty = "d41d8cd98f00b204e9800998ecf8427e";
inline constexpr std::string_view kMd5Abc = "900150983cd24fb0d6963f7d28e17f72";
inline constexpr std::string_view kMd5A = "0cc175b9c0f1b6a831c399e269772661";

inline constexpr std::string_view kServerBase = "http://maps.test/POI_files/";
inline const std::string kListAddress = std::string(kServerBase) + "extrafile_list.xml";

struct TLine {
  TColor colour = 0;
  std::string text;
  bool operator==(const TLine&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TLine& line);

// A response of the fake server: a body, or the error text the transfer fails with.
struct TResponse {
  std::string body;
  std::string error;
};

// The host of a pass under test. The log is applied at once; the posted notifications are
// skipped once FUserBreak is set, as the session skips them once a stop has been requested.
class TFakeHost : public APassReport,
                  public APassQuestions,
                  public APassFetch,
                  public AListSequences {
 public:
  explicit TFakeHost(std::string programDir) : FProgramDir(std::move(programDir)) {}

  // What the pass reports.
  void AddLine(TColor colour, const std::string& text) override;
  void ReplaceLine(int index, TColor colour, const std::string& text) override;
  int LineCount() override { return static_cast<int>(lines.size()); }
  void SetProgressRange(int maximum, int minimum, int position) override;
  int ProgressPosition() override { return progressPosition; }
  void SetCounterText(const std::string& text) override { counterText = text; }
  void PostIncLabel() override;
  void PostIncProgress() override;
  void ClearAutoMode() override { autoUpdate = false; }
  void ListFetchFailed(const std::string& reason) override { listNotes.push_back(reason); }
  std::optional<std::string> PreviousList() override { return previousList; }

  // What the pass asks. Each stop question calls the hook with "stop question <n>" (counted from
  // 1) before it is answered, without recording an event.
  bool StopRequested() override;
  bool ProtectionChoice() override { return protection; }

  // The pass's own transfers: the responses below.
  http::TBodyBuffer HttpGet(const std::string& address) override;

  // No signed list applied yet, none stored.
  std::uint64_t AppliedListSequence() override { return 0; }
  void StoreAppliedListSequence(std::uint64_t) override {}

  // What the pass is given, as Inputs() collects it before the pass; a test's host may say
  // otherwise.
  virtual bool KoreanUi() { return korean; }
  virtual xml::TXmlDocument& XmlReader() { return reader; }
  virtual TUpdateInfo& UpdateList() { return list; }
  virtual std::string ProgramDir();
  virtual std::string ServerBase() { return std::string(kServerBase); }
  virtual unsigned DigestHelpers() { return digestHelpers; }
  virtual std::string ListPublicKey() { return {}; }
  virtual std::int64_t UtcNow() { return UtcNowSeconds(); }
  virtual http::TFetchPool* FetchPool() { return nullptr; }
  virtual TPassProfile* Profile() { return nullptr; }
  TPassInputs Inputs();

  // Serves `body` for the list file.
  void ServeList(std::string body) { responses[kListAddress] = {std::move(body), {}}; }
  void Serve(const std::string& address, std::string body) {
    responses[address] = {std::move(body), {}};
  }
  void Fail(const std::string& address, std::string error) { responses[address] = {{}, error}; }

  // The lines' texts alone, in order.
  std::vector<std::string> Texts() const;

  // What happened, in order: "add", "replace <index>", "range <max> <min> <pos>",
  // "label <text>", "progress <position>", "get <address>", "programdir" (when the inputs are
  // collected, before the pass).
  std::vector<std::string> events;
  std::vector<TLine> lines;
  std::optional<std::string> previousList;  // the kept copy's list, when one is kept
  std::vector<std::string> asked;           // addresses, in order
  std::vector<std::string> listNotes;       // ListFetchFailed's reasons, in order
  std::map<std::string, TResponse> responses;
  // Called after each event is recorded, with the event's text; tests set FUserBreak here.
  std::function<void(const std::string& event)> hook;
  std::atomic<int> stopQuestions{0};

  std::atomic<bool> userBreak{false};
  std::atomic<bool> autoUpdate{true};
  bool korean = false;
  bool protection = false;
  // Helpers digesting ahead of the pass: some even on a one-processor machine, so that every
  // pass under test meets them.
  unsigned digestHelpers = 2;
  int progressMaximum = -1;
  int progressMinimum = -1;
  int progressPosition = -1;
  std::string counterText;
  xml::TXmlDocument reader;
  TUpdateInfo list;

 private:
  void Record(std::string event);
  std::string FProgramDir;
};

// One entry of a list file; the fields the pass does not use get fixed values.
struct TListEntry {
  std::string FileName;
  std::string MD5;
  std::string LocalPath;
  std::string ServerPath;
};
std::string ListXml(const std::vector<TListEntry>& entries);

// The pass over a test's host: what it reports to the host, what it is given from the host.
inline void RunUpdate(TFakeHost& host) {
  vornak::RunUpdate(host, host.Inputs());
}

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
// Path() ends with "/" ("\\" on Windows, where `dir / "a/b"` also gives "\\" between the names, as
// the pass writes its local paths).
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }
#ifdef _WIN32
  std::string operator/(std::string_view relative) const {
    std::string path = FPath + std::string(relative);
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }
#else
  std::string operator/(std::string_view relative) const {
    return FPath + std::string(relative);
  }
#endif

 private:
  std::string FPath;
};

void WriteFile(const std::string& path, std::string_view content);
std::optional<std::string> ReadFile(const std::string& path);
void MakeDir(const std::string& path);
bool Exists(const std::string& path);  // anything at all, links not followed
// What fs::MakeDirectory does with `path`: "made", or the text of the error it throws.
std::string MakeDirectoryError(const std::string& path);
http::TBodyBuffer BodyOf(std::string_view bytes);

#ifndef _WIN32
mode_t ModeOf(const std::string& path);

// Runs a check in a forked child, with or without root's privileges (tests/support).
using test::RunInChild;
#endif

// A host's log as text, one "RRGGBB text" line per log line, then "auto=0/1": how a child hands
// back what its pass did.
std::string Describe(const TFakeHost& host);

}  // namespace vornak::testing
