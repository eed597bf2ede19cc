#include "update/update_run.h"

#include <exception>
#include <span>
#include <string>

#include "platform/fs/local_files.h"
#include "platform/text/ascii.h"
#include "update/file_digest.h"
#include "update/local_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vornak {

namespace {

constexpr std::string_view kListFileName = "extrafile_list.xml";
constexpr std::string_view kProtectedName = "eq2ui_mainhud_map.xml";

// The Korean closing line in the log's 8-bit text: on Windows the system's ANSI code page (949 on
// a Korean system), like every file name the log shows; elsewhere UTF-8, the system code page.
std::string KoreanClosingLine() {
  constexpr std::string_view kUtf8 = "업데이트 완료.";  // the source and the compilers' text: UTF-8
#ifdef _WIN32
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, kUtf8.data(), static_cast<int>(kUtf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, kUtf8.data(), static_cast<int>(kUtf8.size()), wide.data(), units);
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
  return text;
#else
  return std::string(kUtf8);
#endif
}

std::string BodyText(const http::TBodyBuffer& body) {
  std::string text;
  text.reserve(body.Size() - body.Position());
  for (const std::span<const char> piece : body.RemainingPieces()) {
    text.append(piece.data(), piece.size());
  }
  return text;
}

// Steps 3 and 4: the list file fetched and loaded into the reader. False when the fetch or the
// load failed; the pass then ends without a further line.
bool FetchListFile(AUpdateHost& host) {
  try {
    http::TBodyBuffer body = host.HttpGet(host.ServerBase() + std::string(kListFileName));
    body.Rewind();
    LoadListFileString(host.XmlReader(), BodyText(body));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

enum class TEntryEnd { Next, Stop };

// Steps 9.1 to 9.8 for one entry.
TEntryEnd ProcessEntry(AUpdateHost& host, TLocalPaths& paths, const RUpdateInfo& entry,
                       std::size_t index, std::size_t count) {
  host.SetCounterText(std::to_string(index + 1) + " of " + std::to_string(count));
  host.SyncIncLabel();

  const std::string local = paths.LocalPath(entry.LocalPath, entry.FileName);
  const std::string address =
      BackslashesToSlashes(host.ServerBase() + entry.ServerPath + UrlEncodeName(entry.FileName));
  paths.RemoveStaleTemporary(local);

  const std::string expected = AsciiLower(entry.MD5);
  const bool onlyMustExist = expected == "exist";
  bool downloadNeeded = false;
  bool isProtected = false;
  bool stored = false;
  bool notVerified = false;
  try {
    if (!fs::FileExists(local)) {
      downloadNeeded = true;
    } else if (AsciiLower(FileDigestText(local)) != expected) {
      downloadNeeded = !onlyMustExist;
      if (host.ProtectionChoice() && AsciiLower(local).find(kProtectedName) != std::string::npos) {
        host.AddLine(clOlive, local + " - Protected");
        isProtected = true;
        downloadNeeded = false;
      }
    }
  } catch (const std::exception& error) {
    // A file that is there but cannot be read is neither matched nor replaced: it is reported
    // as not verified below.
    host.AddLine(clRed, error.what());
    notVerified = true;
  }

  if (host.UserBreak()) {
    host.AutoUpdate() = false;
    return TEntryEnd::Stop;
  }

  if (downloadNeeded) {
    host.AddLine(clBlue, local);
    std::string errorText;
    try {
      http::TBodyBuffer body = host.HttpGet(address);
      body.Rewind();
      stored = SaveDownloadedFile(body, local);
      if (!stored) errorText = "Fail";
    } catch (const std::exception& error) {
      errorText = error.what();
    }
    const int downloadLine = host.LineCount() - 1;
    if (stored) {
      paths.NoteStored(local);
      host.ReplaceLine(downloadLine, clBlue, local + " - Updated");
    } else {
      host.AutoUpdate() = false;
      host.ReplaceLine(downloadLine, clRed, local + " - " + errorText);
    }
  } else if (onlyMustExist) {
    host.AddLine(clBlack, local + " - Exist");
  } else if (notVerified) {
    host.AddLine(clRed, local + " - Not verified");
  } else if (!isProtected) {
    host.AddLine(clBlack, local + " - Matched");
  }

  host.SyncIncProgress();
  if (host.UserBreak()) {
    host.AutoUpdate() = false;
    return TEntryEnd::Stop;
  }
  return TEntryEnd::Next;
}

}  // namespace

void RunUpdate(AUpdateHost& host) {
  host.AddLine(clNoticeGreen, "Download Update information files...");

  TUpdateInfo& list = host.UpdateList();
  list.Clear();
  host.XmlReader().Clear();

  if (!FetchListFile(host)) {
    host.AutoUpdate() = false;
    return;
  }
  if (host.UserBreak()) {
    host.AutoUpdate() = false;
    return;
  }

  ReadUpdateList(host.XmlReader(), list);

  TLocalPaths paths(host.ProgramDir());
  paths.PrepareStandardFolders();
  if (host.UserBreak()) {
    // Every stop clears automatic mode, so the window stays open to show the log.
    host.AutoUpdate() = false;
    return;
  }

  const std::size_t count = list.Count();
  host.SetProgressRange(static_cast<int>(count), 0, 0);
  for (std::size_t index = 0; index < count; ++index) {
    if (ProcessEntry(host, paths, list.Entry(index), index, count) == TEntryEnd::Stop) break;
  }

  if (host.ProgressPosition() >= static_cast<int>(count)) {
    host.AddLine(clBlue, host.KoreanUi() ? KoreanClosingLine() : std::string("Done."));
  }
}

}  // namespace vornak
