#include "update/update_run.h"

#include <chrono>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "platform/fs/io_error.h"
#include "platform/fs/local_files.h"
#include "platform/http/http_error.h"
#include "platform/text/ascii.h"
#include "platform/text/system_text.h"
#include "update/digest_ahead.h"
#include "update/file_digest.h"
#include "update/list_signature.h"
#include "update/local_path.h"
#include "update/orphan_temporaries.h"
#include "update/own_files.h"
#include "update/pass_profile.h"
#include "update/removed_files.h"
#include "update/transfers_ahead.h"

namespace vornak {

namespace {

constexpr std::string_view kListFileName = "extrafile_list.xml";
constexpr std::string_view kProtectedName = "eq2ui_mainhud_map.xml";

// A Korean line (UTF-8, the source's and the compilers' text) in the log's 8-bit text: on Windows
// the system's ANSI code page (949 on a Korean system), like every file name the log shows;
// elsewhere UTF-8, the system code page.
std::string SystemText(std::string_view utf8) {
  return Utf8ToSystemText(utf8);
}

std::string BodyText(const http::TBodyBuffer& body) {
  std::string text;
  text.reserve(body.Size() - body.Position());
  for (const std::span<const char> piece : body.RemainingPieces()) {
    text.append(piece.data(), piece.size());
  }
  return text;
}

std::string SignedListLine(AUpdateHost& host, TSignedListFault fault) {
  const std::string text = SignedListText(fault, host.KoreanUi());
  return host.KoreanUi() ? SystemText(text) : text;
}

// With a public key set: the list's signature file, fetched right after the list, must be the
// publisher's over these bytes (update/list_signature.h). A good one's sequence number is
// remembered when it is higher than the one stored. A list refused gets its fault and the one
// red line that says why; a stop that ended the check has no line.
enum class TSignatureCheck { Good, Refused, Stopped };
struct TSignatureRefusal {
  TSignedListFault fault = TSignedListFault::Mismatch;
  std::string line;
};
TSignatureCheck CheckListSignature(AUpdateHost& host, const std::string& keyText,
                                   const std::string& listAddress, std::string_view listBytes,
                                   TSignatureRefusal& refusal) {
  const std::uint64_t applied = host.AppliedListSequence();
  std::uint64_t sequence = 0;
  std::string fetchError;
  try {
    const std::vector<unsigned char> key = ParseListPublicKey(keyText);
    std::string signatureFile;
    try {
      http::TBodyBuffer body = host.HttpGet(listAddress + std::string(kSignatureSuffix));
      body.Rewind();
      if (body.Size() > kMaxSignatureFileSize) throw ESignedListError(TSignedListFault::Malformed);
      signatureFile = BodyText(body);
    } catch (const ESignedListError&) {
      throw;
    } catch (const std::exception& error) {
      fetchError = error.what();
      throw ESignedListError(TSignedListFault::Missing);
    }
    sequence = CheckSignedList(key, signatureFile, listBytes, applied, host.UtcNow());
  } catch (const ESignedListError& error) {
    // A stop that aborted the signature's transfer is reported as the stop it is.
    if (host.StopRequested()) return TSignatureCheck::Stopped;
    refusal.fault = error.Fault();
    refusal.line = SignedListLine(host, error.Fault());
    if (!fetchError.empty()) refusal.line += " (" + fetchError + ")";
    return TSignatureCheck::Refused;
  }
  if (sequence > applied) host.StoreAppliedListSequence(sequence);
  return TSignatureCheck::Good;
}

// A list that could not be fetched or does not load: one red line in the log, shaped like a
// failed file's (the list's address, " - " and the reason), so that a player can tell a server
// that is down from a pass still starting; and the host's note, which the console also prints on
// standard error.
void ReportListFailure(AUpdateHost& host, const std::string& address, const std::string& reason,
                       const std::string& note) {
  host.AddLine(clRed, address + " - " + reason);
  host.ListFetchFailed(note);
}

// Steps 3 and 4: the list file fetched (its signature checked when a key is set) and loaded into
// the reader. False when the fetch, the signature or the load failed; the pass then ends after
// one red line that says why. A kept copy of the list that fails (a signature that is not over
// its bytes, XML that does not load) is no reason: the host drops it and the list is asked for
// again, whole, so that only the server's own list can fail the pass.
bool FetchListFile(AUpdateHost& host, bool& listSigned) {
  const std::string address = host.ServerBase() + std::string(kListFileName);
  bool copyDropped = false;
  const auto dropCopy = [&] { return !copyDropped && (copyDropped = host.DropKeptList()); };
  for (;;) {
    std::string listBytes;
    try {
      http::TBodyBuffer body = host.HttpGetList(address);
      body.Rewind();
      listBytes = BodyText(body);
    } catch (const std::exception& error) {
      ReportListFailure(
          host, address, error.what(),
          "the update list could not be fetched from " + address + ": " + error.what());
      return false;
    }
    const std::string keyText = host.ListPublicKey();
    if (!keyText.empty()) {
      TSignatureRefusal refusal;
      const TSignatureCheck check = CheckListSignature(host, keyText, address, listBytes, refusal);
      if (check == TSignatureCheck::Stopped) return false;
      if (check == TSignatureCheck::Refused) {
        // Only a mismatch is the bytes' fault; the others are the signature file's or the key's.
        if (refusal.fault == TSignedListFault::Mismatch && dropCopy()) continue;
        host.AddLine(clRed, refusal.line);
        // The same note as a list that could not be fetched: a script that keeps only standard
        // error learns why too.
        host.ListFetchFailed("the update list from " + address + " was refused: " + refusal.line);
        return false;
      }
      listSigned = true;
    }
    try {
      LoadListFileString(host.XmlReader(), std::move(listBytes));
      host.ListAccepted();
      return true;
    } catch (const std::exception& error) {
      if (dropCopy()) continue;
      ReportListFailure(host, address, error.what(),
                        "the update list from " + address + " does not load: " + error.what());
      return false;
    }
  }
}

enum class TEntryEnd { Next, Stop };

// Step 9.8, the end of every entry's turn: the progress step, then a stop seen.
TEntryEnd FinishEntry(AUpdateHost& host, std::atomic<std::int64_t>* handover) {
  {
    TProfiledScope timed(handover);
    host.PostIncProgress();
  }
  if (host.StopRequested()) {
    host.ClearAutoMode();
    return TEntryEnd::Stop;
  }
  return TEntryEnd::Next;
}

// The request address of an entry.
std::string RequestAddress(const std::string& serverBase, const RUpdateInfo& entry) {
  return BackslashesToSlashes(serverBase + entry.ServerPath + UrlEncodeName(entry.FileName));
}

// The entry's body: what its transfer made ahead brought, its body events raised now, or a
// transfer made now.
http::TBodyBuffer FetchAtTurn(AUpdateHost& host, TTransfersAhead& transfers, std::size_t index,
                              const std::string& address) {
  TFetched fetched;
  if (!transfers.Take(index, address, fetched)) {
    try {
      return host.HttpGet(address);
    } catch (const http::EHttpConnectionFault&) {
      // The server may take fewer connections than were open: once those ahead have ended, the
      // file is fetched as the one-at-a-time pass fetches it.
      if (!transfers.Retire()) throw;
      return host.HttpGet(address);
    }
  }
  host.ReplayBodyEvents(fetched.bodies);
  if (!fetched.ok) throw http::EHttpError(fetched.error);
  return std::move(fetched.body);
}

// Steps 9.1 to 9.8 for one entry.
// `clean` is cleared when the entry fails.
TEntryEnd ProcessEntry(AUpdateHost& host, TLocalPaths& paths, TDigestAhead& ahead,
                       TTransfersAhead& transfers, const std::string& serverBase,
                       const RUpdateInfo& entry, std::size_t index, std::size_t count,
                       bool listSigned, bool& clean) {
  transfers.Reached(index);
  TPassProfile* const profile = host.Profile();
  std::atomic<std::int64_t>* const handover = profile ? &profile->handoverNs : nullptr;
  {
    TProfiledScope timed(handover);
    host.SetCounterText(std::to_string(index + 1) + " of " + std::to_string(count));
    host.PostIncLabel();
  }

  const std::string local = paths.LocalPath(entry.LocalPath, entry.FileName);
  // The updater's own files are never taken from a list, whatever the list says of them.
  if (const TOwnFile own = OwnFileOf(entry.LocalPath, entry.FileName); own != TOwnFile::None) {
    const std::string reason = OwnFileText(own, host.KoreanUi());
    host.AddLine(clRed, local + " - " + (host.KoreanUi() ? SystemText(reason) : reason));
    host.ClearAutoMode();
    clean = false;
    return FinishEntry(host, handover);
  }
  const std::string address = RequestAddress(serverBase, entry);
  paths.RemoveStaleTemporary(local);

  const std::string expected = AsciiLower(entry.MD5);
  const bool onlyMustExist = expected == "exist";
  bool downloadNeeded = false;
  bool isProtected = false;
  bool stored = false;
  bool notVerified = false;
  try {
    // The digest made ahead on a helper when it can stand for one made now; otherwise the file
    // is looked at and read here.
    TLocalFileCheck check;
    if (!ahead.TakeCheck(index, local, check)) {
      TProfiledScope own(profile ? &profile->ownNs : nullptr);
      CheckLocalFile(local, check, nullptr, profile);
    }
    if (!check.stamp.isFile) {
      downloadNeeded = true;
    } else if (AsciiLower(check.digest) != expected) {
      downloadNeeded = !onlyMustExist;
      if (host.ProtectionChoice() && AsciiLower(local).find(kProtectedName) != std::string::npos) {
        TProfiledScope timed(handover);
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

  if (host.StopRequested()) {
    host.ClearAutoMode();
    return TEntryEnd::Stop;
  }

  if (downloadNeeded) {
    host.AddLine(clBlue, local);
    std::string errorText;
    std::string reason;  // the system's, as a line of its own before the entry's
    const auto entryFailed = [&] {
      host.ClearAutoMode();
      clean = false;
    };
    try {
      http::TBodyBuffer body = FetchAtTurn(host, transfers, index, address);
      body.Rewind();
      paths.MakeFoldersFor(local);
      if (listSigned) {
        // Under a signed list only the bytes the list names may replace the old file.
        const TStoreOutcome outcome = SaveVerifiedFile(body, local, entry.MD5, &reason);
        stored = outcome == TStoreOutcome::Stored;
        if (outcome == TStoreOutcome::DigestMismatch) {
          errorText = SignedListLine(host, TSignedListFault::DigestMismatch);
        } else if (!stored) {
          errorText = "Fail";
        }
      } else {
        stored = SaveDownloadedFile(body, local, &reason);
        if (!stored) errorText = "Fail";
      }
    } catch (const fs::EInOutError& error) {
      errorText = error.what();
      reason = error.Reason();
    } catch (const std::exception& error) {
      errorText = error.what();
    }
    const int downloadLine = host.LineCount() - 1;
    if (stored) {
      paths.NoteStored(local);
      host.ReplaceLine(downloadLine, clBlue, local + " - Updated");
    } else if (!reason.empty()) {
      // The reason takes the download line's place and the entry's own line follows it, as
      // "File open error" comes before "Not verified".
      entryFailed();
      host.ReplaceLine(downloadLine, clRed, reason);
      host.AddLine(clRed, local + " - " + errorText);
    } else {
      entryFailed();
      host.ReplaceLine(downloadLine, clRed, local + " - " + errorText);
    }
  } else {
    TProfiledScope timed(handover);
    if (onlyMustExist) {
      host.AddLine(clBlack, local + " - Exist");
    } else if (notVerified) {
      host.AddLine(clRed, local + " - Not verified");
    } else if (!isProtected) {
      host.AddLine(clBlack, local + " - Matched");
    }
  }

  return FinishEntry(host, handover);
}

}  // namespace

http::TBodyBuffer AUpdateHost::AheadGet(unsigned, const std::string&, TBodySizes&, std::uint64_t,
                                        const std::function<bool()>&) {
  // A host that allows one connection has no transfers ahead; one that allows more fetches here.
  throw http::EHttpError(http::kAbortedText);
}

unsigned AUpdateHost::DigestHelpers() {
  return TDigestAhead::HelperCount();
}

std::int64_t AUpdateHost::UtcNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// The files the previous list named and this one does not; a previous list that does not load
// removes nothing.
void RemoveWhatThePublisherRemoved(AUpdateHost& host, TLocalPaths& paths,
                                   const std::string& previousList,
                                   const std::vector<std::string>& listed) {
  TUpdateInfo previous;
  try {
    xml::TXmlDocument reader;
    LoadListFileString(reader, previousList);
    ReadUpdateList(reader, previous);
  } catch (const std::exception&) {
    return;
  }
  RemoveFilesThePublisherRemoved(host, paths, previous, listed);
}

}  // namespace

void RunUpdate(AUpdateHost& host) {
  host.AddLine(clNoticeGreen, "Download Update information files...");

  TUpdateInfo& list = host.UpdateList();
  list.Clear();
  host.XmlReader().Clear();

  // Read before the list is asked for: taking the new list replaces the kept copy.
  const std::optional<std::string> previousList = host.PreviousList();
  bool listSigned = false;
  if (!FetchListFile(host, listSigned)) {
    host.ClearAutoMode();
    return;
  }
  if (host.StopRequested()) {
    host.ClearAutoMode();
    return;
  }

  ReadUpdateList(host.XmlReader(), list);

  const std::string programDir = host.ProgramDir();
  TLocalPaths paths(programDir);
  try {
    paths.PrepareStandardFolders();
  } catch (const fs::EInOutError& error) {
    // Which folder and why, as a line of its own before the error's own text.
    if (!error.Reason().empty()) host.AddLine(clRed, error.Reason());
    throw;
  }
  if (host.StopRequested()) {
    // Every stop clears automatic mode, so the window stays open to show the log.
    host.ClearAutoMode();
    return;
  }

  const std::size_t count = list.Count();
  host.SetProgressRange(static_cast<int>(count), 0, 0);
  std::vector<std::string> listed;  // every entry's local path
  bool stopped = false;
  bool clean = true;
  {
    // Every entry's path as it resolves now, for the helpers to digest ahead of the loop; the
    // helpers stop, and read nothing more, when this scope ends.
    std::vector<std::string> early;
    early.reserve(count);
    listed.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
      const RUpdateInfo& entry = list.Entry(index);
      listed.push_back(paths.LocalPath(entry.LocalPath, entry.FileName));
      // An entry the pass refuses is not read ahead either: its path may be another entry's
      // temporary file, which a helper's open handle would keep from being renamed (Windows).
      const bool refused = OwnFileOf(entry.LocalPath, entry.FileName) != TOwnFile::None;
      early.push_back(refused ? std::string() : listed.back());
    }
    TDigestAhead ahead(std::move(early), host.DigestHelpers(), host.Profile());
    // The files further down the list fetched on connections of their own (none with one
    // connection); they too stop when this scope ends.
    const std::string serverBase = host.ServerBase();
    const unsigned connections = host.TransferConnections();
    TTransfersAhead transfers(
        host, list, ahead,
        [&list, serverBase](std::size_t index) {
          return RequestAddress(serverBase, list.Entry(index));
        },
        host.ProtectionChoice(), connections > 1 ? connections - 1 : 0);
    for (std::size_t index = 0; index < count; ++index) {
      if (ProcessEntry(host, paths, ahead, transfers, serverBase, list.Entry(index), index, count,
                       listSigned, clean) == TEntryEnd::Stop) {
        stopped = true;
        break;
      }
    }
  }
  // Every entry has had its turn, so every temporary file left now is a cut-off store's.
  if (!stopped) RemoveOrphanedTemporaries(programDir, listed);
  if (!stopped && clean && previousList)
    RemoveWhatThePublisherRemoved(host, paths, *previousList, listed);

  if (host.ProgressPosition() >= static_cast<int>(count)) {
    host.AddLine(clBlue, host.KoreanUi() ? SystemText("업데이트 완료.") : std::string("Done."));
  }
}

}  // namespace vornak
