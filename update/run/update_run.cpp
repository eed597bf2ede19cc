#include "update/run/update_run.h"
#include "update/run/path_text.h"
#include "update/run/store_file.h"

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
#include "update/hash/file_digest.h"
#include "update/run/digest_ahead.h"
#include "update/run/download_rule.h"
#include "update/run/entry_body.h"
#include "update/run/fetch_ahead.h"
#include "update/run/kept_download.h"
#include "update/run/local_path.h"
#include "update/run/orphan_temporaries.h"
#include "update/run/own_files.h"
#include "update/run/pass_entry.h"
#include "update/run/pass_profile.h"
#include "update/run/removed_files.h"
#include "update/signature/list_signature.h"

namespace vornak {

namespace {

// One pass's parts, as the pass's steps use them.
struct TPass {
  APassReport& report;
  const TPassInputs& in;
  APassQuestions& ask;
  APassFetch& fetch;
};

constexpr std::string_view kListFileName = "extrafile_list.xml";
// The list file is fetched into memory and read there: a longer one is refused with this text.
constexpr std::uint64_t kListLimit = std::uint64_t{64} << 20;
constexpr const char* kListTooLargeText = "Update list larger than 64 MiB";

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

std::string SignedListLine(TPass& pass, TSignedListFault fault) {
  const std::string text = SignedListText(fault, pass.in.koreanUi);
  return pass.in.koreanUi ? SystemText(text) : text;
}

// With a public key set: the list's signature file, fetched right after the list, must be the
// publisher's over these bytes (update/signature/list_signature.h). A good one's sequence number is
// remembered when it is higher than the one stored. A list refused gets its fault and the one
// red line that says why; a stop that ended the check has no line.
enum class TSignatureCheck { Good, Refused, Stopped };
struct TSignatureRefusal {
  TSignedListFault fault = TSignedListFault::Mismatch;
  std::string line;
};
TSignatureCheck CheckListSignature(TPass& pass, const std::string& keyText,
                                   const std::string& listAddress, std::string_view listBytes,
                                   TSignatureRefusal& refusal) {
  const std::uint64_t applied = (pass.in.sequences ? pass.in.sequences->AppliedListSequence() : 0);
  std::uint64_t sequence = 0;
  std::string fetchError;
  try {
    const std::vector<unsigned char> key = ParseListPublicKey(keyText);
    std::string signatureFile;
    try {
      http::TBodyBuffer body = pass.fetch.HttpGet(listAddress + std::string(kSignatureSuffix));
      body.Rewind();
      if (body.Size() > kMaxSignatureFileSize) throw ESignedListError(TSignedListFault::Malformed);
      signatureFile = BodyText(body);
    } catch (const ESignedListError&) {
      throw;
    } catch (const std::exception& error) {
      fetchError = error.what();
      throw ESignedListError(TSignedListFault::Missing);
    }
    sequence = CheckSignedList(key, signatureFile, listBytes, applied, pass.in.utcNow);
  } catch (const ESignedListError& error) {
    // A stop that aborted the signature's transfer is reported as the stop it is.
    if (pass.ask.StopRequested()) return TSignatureCheck::Stopped;
    refusal.fault = error.Fault();
    refusal.line = SignedListLine(pass, error.Fault());
    if (!fetchError.empty()) refusal.line += " (" + fetchError + ")";
    return TSignatureCheck::Refused;
  }
  if (sequence > applied) pass.in.sequences->StoreAppliedListSequence(sequence);
  return TSignatureCheck::Good;
}

// A list that could not be fetched or does not load: one red line in the log, shaped like a
// failed file's (the list's address, " - " and the reason), so that a player can tell a server
// that is down from a pass still starting; and the receiver's note, which the console also prints
// on standard error.
void ReportListFailure(TPass& pass, const std::string& address, const std::string& reason,
                       const std::string& note) {
  pass.report.AddLine(clRed, address + " - " + reason);
  pass.report.ListFetchFailed(note);
}

// Steps 3 and 4: the list file fetched (its signature checked when a key is set) and loaded into
// the reader. False when the fetch, the signature or the load failed; the pass then ends after
// one red line that says why. A kept copy of the list that fails (a signature that is not over
// its bytes, XML that does not load) is no reason: the fetch drops it and the list is asked for
// again, whole, so that only the server's own list can fail the pass.
bool FetchListFile(TPass& pass, bool& listSigned) {
  const std::string address = pass.in.serverBase + std::string(kListFileName);
  bool copyDropped = false;
  const auto dropCopy = [&] { return !copyDropped && (copyDropped = pass.fetch.DropKeptList()); };
  for (;;) {
    std::string listBytes;
    try {
      http::TBodyBuffer body = pass.fetch.HttpGetList(address, kListLimit);
      body.Rewind();
      listBytes = BodyText(body);
    } catch (const std::exception& error) {
      // A list beyond the limit says so in words of its own: no list of an add-on comes near it.
      const std::string reason =
          error.what() == std::string_view(http::kTooLargeText) ? kListTooLargeText : error.what();
      ReportListFailure(pass, address, reason,
                        "the update list could not be fetched from " + address + ": " + reason);
      return false;
    }
    const std::string keyText = pass.in.listPublicKey;
    if (!keyText.empty()) {
      TSignatureRefusal refusal;
      const TSignatureCheck check = CheckListSignature(pass, keyText, address, listBytes, refusal);
      if (check == TSignatureCheck::Stopped) return false;
      if (check == TSignatureCheck::Refused) {
        // Only a mismatch is the bytes' fault; the others are the signature file's or the key's.
        if (refusal.fault == TSignedListFault::Mismatch && dropCopy()) continue;
        pass.report.AddLine(clRed, refusal.line);
        // The same note as a list that could not be fetched: a script that keeps only standard
        // error learns why too.
        pass.report.ListFetchFailed("the update list from " + address +
                                    " was refused: " + refusal.line);
        return false;
      }
      listSigned = true;
    }
    try {
      LoadListFileString((*pass.in.reader), std::move(listBytes));
      pass.fetch.ListAccepted();
      return true;
    } catch (const std::exception& error) {
      if (dropCopy()) continue;
      ReportListFailure(pass, address, error.what(),
                        "the update list from " + address + " does not load: " + error.what());
      return false;
    }
  }
}

enum class TEntryEnd { Next, Stop };

// Step 9.8, the end of every entry's turn: the progress step, then a stop seen.
TEntryEnd FinishEntry(TPass& pass, std::atomic<std::int64_t>* handover) {
  {
    TProfiledScope timed(handover);
    pass.report.PostIncProgress();
  }
  if (pass.ask.StopRequested()) {
    pass.report.ClearAutoMode();
    return TEntryEnd::Stop;
  }
  return TEntryEnd::Next;
}

// The request address of an entry.
std::string RequestAddress(const std::string& serverBase, const RUpdateInfo& entry) {
  return BackslashesToSlashes(serverBase + entry.ServerPath + UrlEncodeName(entry.FileName));
}

// The entry's body at its turn, a large one kept when it is cut.
std::unique_ptr<TEntryBody> TurnBody(TPass& pass, const std::string& address,
                                     const std::string& path, const RUpdateInfo& listed,
                                     bool keepDigest, const std::function<void()>& beforeFile) {
  auto body = std::make_unique<TEntryBody>(path, keepDigest, beforeFile);
  body->KeepWhenCut(address, listed.MD5,
                    [&pass](std::uint64_t kept) { pass.report.BodyKept(kept); });
  return body;
}

// The entry's body: what its transfer made ahead brought, its body events reported now, or a
// transfer made now into the entry's body (memory, or its temporary file when large).
// `beforeFile` runs before a large body of the turn's own transfer goes to its temporary file. A
// large body cut by a fault in its middle, ahead or now, is asked for again from where it
// stopped, up to kResumeTries times.
std::unique_ptr<TEntryBody> FetchAtTurn(TPass& pass, TFetchAhead* fetchAhead, std::size_t index,
                                        const std::string& address, const std::string& path,
                                        const RUpdateInfo& listed, bool keepDigest,
                                        const std::function<void()>& beforeFile) {
  int tries = 0;
  TFetched fetched;
  if (fetchAhead != nullptr && fetchAhead->Take(index, address, path, fetched)) {
    pass.report.ReplayBodyEvents(fetched.bodies);
    if (fetched.ok) return std::move(fetched.body);
    if (!fetched.body || !fetched.body->Resumable() || !IsFaultMidBody(fetched.error)) {
      throw http::EHttpError(fetched.error);
    }
    ++tries;  // what it kept is continued now
  }
  // The turn's own connection may be lent to transfers ahead: it is the turn's again now.
  if (pass.in.pool != nullptr) pass.in.pool->Reclaim();
  std::unique_ptr<TEntryBody> body = TurnBody(pass, address, path, listed, keepDigest, beforeFile);
  bool retired = false;
  for (;;) {
    try {
      pass.fetch.HttpGetInto(address, *body, body->RequestFields());
      return body;
    } catch (const ERangeRefused&) {
      // What was kept is dropped: the whole body is asked for next.
      if (++tries > kResumeTries) throw;
    } catch (const http::EHttpConnectionFault&) {
      // The server may take fewer connections than were open: once those ahead have ended and
      // closed, the file is fetched as the one-at-a-time pass fetches it.
      if (retired || fetchAhead == nullptr || pass.in.pool == nullptr ||
          !fetchAhead->Retire(*pass.in.pool)) {
        throw;
      }
      retired = true;
      body = TurnBody(pass, address, path, listed, keepDigest, beforeFile);
    } catch (const http::EHttpStatusError&) {
      throw;
    } catch (const http::EHttpError& error) {
      if (!body->Resumable() || !IsFaultMidBody(error.what()) || pass.ask.StopRequested() ||
          ++tries > kResumeTries) {
        throw;
      }
    }
  }
}

// The entry's own check of its local copy at its turn (step 9.3): the digest made ahead when it
// can stand for one made now, otherwise the file looked at and read here; then the one rule.
void CheckAtTurn(TPass& pass, TDigestAhead& ahead, std::size_t index, TPassEntry& entry,
                 const RUpdateInfo& listed) {
  TPassProfile* const profile = pass.in.profile;
  TPassEntry::TTurnState& turn = entry.turn;
  try {
    TLocalFileCheck check;
    if (!ahead.TakeCheck(index, turn.localPath, check)) {
      TProfiledScope own(profile ? &profile->ownNs : nullptr);
      CheckLocalFile(turn.localPath, check, nullptr, profile);
    }
    const TLocalCopy copy = check.stamp.isFile ? TLocalCopy::File : TLocalCopy::None;
    // The protection choice is asked afresh for each entry whose file differs.
    const bool differs = copy == TLocalCopy::File && !AsciiIEquals(check.digest, listed.MD5);
    turn.ruling = RuleOnDownload(copy, check.digest, listed.MD5,
                                 differs && pass.ask.ProtectionChoice(), turn.localPath);
  } catch (const std::exception& error) {
    // A file that is there but cannot be read is neither matched nor replaced: it is reported
    // as not verified.
    pass.report.AddLine(clRed, error.what());
    turn.notVerified = true;
    turn.ruling = RuleOnDownload(TLocalCopy::Unreadable, {}, listed.MD5, false, turn.localPath);
  }
  if (turn.ruling.isProtected) {
    TProfiledScope timed(profile ? &profile->handoverNs : nullptr);
    pass.report.AddLine(clOlive, turn.localPath + " - Protected");
  }
}

// Step 9.5: the download line, the body fetched (or taken from its transfer ahead) and stored,
// and the line replaced by the outcome.
// `clean` is cleared when the entry fails.
void DownloadAtTurn(TPass& pass, TLocalPaths& paths, TFetchAhead* fetchAhead, std::size_t index,
                    TPassEntry& entry, const RUpdateInfo& listed, const std::string& address,
                    bool listSigned, bool& clean) {
  TPassEntry::TTurnState& turn = entry.turn;
  pass.report.AddLine(clBlue, turn.localPath);
  std::string reason;  // the system's, as a line of its own before the entry's
  try {
    // The folders the file needs are made once its body is there: before a large body goes to
    // its temporary file, or before storing one held in memory.
    const auto makeFolders = [&paths, &turn] { paths.MakeFoldersFor(turn.localPath); };
    std::unique_ptr<TEntryBody> body = FetchAtTurn(pass, fetchAhead, index, address, turn.localPath,
                                                   listed, listSigned, makeFolders);
    paths.MakeFoldersFor(turn.localPath);
    // Under a signed list only the bytes the list names may replace the old file.
    const std::optional<std::string_view> expected =
        listSigned ? std::optional<std::string_view>(listed.MD5) : std::nullopt;
    TStoreOutcome outcome = body->Store(expected, &reason);
    if (body->Refetch()) {
      // A body continued from kept bytes that is not the list's file: fetched whole once more.
      body = FetchAtTurn(pass, nullptr, index, address, turn.localPath, listed, listSigned,
                         makeFolders);
      outcome = body->Store(expected, &reason);
    }
    turn.stored = outcome == TStoreOutcome::Stored;
    if (outcome == TStoreOutcome::DigestMismatch) {
      turn.failure = SignedListLine(pass, TSignedListFault::DigestMismatch);
    } else if (!turn.stored) {
      turn.failure = "Fail";
    }
  } catch (const fs::EInOutError& error) {
    turn.failure = error.what();
    reason = error.Reason();
  } catch (const std::exception& error) {
    turn.failure = error.what();
  }
  const int downloadLine = pass.report.LineCount() - 1;
  if (turn.stored) {
    paths.NoteStored(turn.localPath);
    pass.report.ReplaceLine(downloadLine, clBlue, turn.localPath + " - Updated");
  } else if (!reason.empty()) {
    // The reason takes the download line's place and the entry's own line follows it, as
    // "File open error" comes before "Not verified".
    pass.report.ClearAutoMode();
    clean = false;
    pass.report.ReplaceLine(downloadLine, clRed, reason);
    pass.report.AddLine(clRed, turn.localPath + " - " + turn.failure);
  } else {
    pass.report.ClearAutoMode();
    clean = false;
    pass.report.ReplaceLine(downloadLine, clRed, turn.localPath + " - " + turn.failure);
  }
}

// Step 9.6: the line of an entry that needed no download.
void ReportKept(TPass& pass, const TPassEntry& entry, const RUpdateInfo& listed) {
  const TPassEntry::TTurnState& turn = entry.turn;
  TPassProfile* const profile = pass.in.profile;
  TProfiledScope timed(profile ? &profile->handoverNs : nullptr);
  if (OnlyMustExist(listed.MD5)) {
    pass.report.AddLine(clBlack, turn.localPath + " - Exist");
  } else if (turn.notVerified) {
    pass.report.AddLine(clRed, turn.localPath + " - Not verified");
  } else if (!turn.ruling.isProtected) {
    pass.report.AddLine(clBlack, turn.localPath + " - Matched");
  }
}

// Steps 9.1 to 9.8 for one entry.
// `clean` is cleared when the entry fails.
TEntryEnd ProcessEntry(TPass& pass, TLocalPaths& paths, TDigestAhead& ahead,
                       TFetchAhead* fetchAhead, const std::string& serverBase,
                       const RUpdateInfo& listed, TPassEntry& entry, std::size_t index,
                       std::size_t count, bool listSigned, bool& clean) {
  TPassProfile* const profile = pass.in.profile;
  std::atomic<std::int64_t>* const handover = profile ? &profile->handoverNs : nullptr;
  {
    TProfiledScope timed(handover);
    pass.report.SetCounterText(std::to_string(index + 1) + " of " + std::to_string(count));
    pass.report.PostIncLabel();
  }
  // Nothing more starts ahead for the entry; a digest of it in progress is waited for.
  ahead.Reach(index);

  entry.turn.localPath = paths.LocalPath(listed.LocalPath, listed.FileName);
  // The updater's own files are never taken from a list, whatever the list says of them.
  if (const TOwnFile own = OwnFileOf(listed.LocalPath, listed.FileName); own != TOwnFile::None) {
    const std::string reason = OwnFileText(own, pass.in.koreanUi);
    pass.report.AddLine(
        clRed, entry.turn.localPath + " - " + (pass.in.koreanUi ? SystemText(reason) : reason));
    pass.report.ClearAutoMode();
    clean = false;
    return FinishEntry(pass, handover);
  }
  const std::string address = RequestAddress(serverBase, listed);
  CheckAtTurn(pass, ahead, index, entry, listed);

  // A transfer made ahead may be writing the entry's temporary file; otherwise one there is
  // stale, unless it is a body kept to be continued now: its download decides (TEntryBody).
  const TPassEntry::EStage stage = entry.stage.load();
  if (stage != TPassEntry::EStage::Fetching && stage != TPassEntry::EStage::Fetched &&
      !entry.turn.ruling.download) {
    paths.RemoveStaleTemporary(entry.turn.localPath);
  }

  if (pass.ask.StopRequested()) {
    pass.report.ClearAutoMode();
    return TEntryEnd::Stop;
  }

  if (entry.turn.ruling.download) {
    DownloadAtTurn(pass, paths, fetchAhead, index, entry, listed, address, listSigned, clean);
  } else {
    ReportKept(pass, entry, listed);
  }

  return FinishEntry(pass, handover);
}

}  // namespace

namespace {

// The files the previous list named and this one does not; a previous list that does not load
// removes nothing.
void RemoveWhatThePublisherRemoved(APassReport& report, APassQuestions& ask, TLocalPaths& paths,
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
  RemoveFilesThePublisherRemoved(report, ask, paths, previous, listed);
}

}  // namespace

void APassFetch::HttpGetInto(const std::string& address, http::ABodySink& sink,
                             const std::string& extraFields) {
  static_cast<void>(extraFields);
  http::TBodyBuffer body = HttpGet(address);
  // The whole body, as a server that ignores the lines would answer.
  http::TResponseHead head;
  head.status = 200;
  head.contentLength = body.Size();
  sink.BeginResponse(head);
  for (const std::span<const char> piece : body.RemainingPieces()) {
    sink.Write(piece.data(), piece.size());
  }
}

http::TBodyBuffer APassFetch::HttpGetList(const std::string& address, std::uint64_t limit) {
  static_cast<void>(limit);
  return HttpGet(address);
}

std::int64_t UtcNowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void RunUpdate(APassReport& report, const TPassInputs& inputs) {
  const auto started = std::chrono::steady_clock::now();
  TPass pass{report, inputs, *inputs.questions, *inputs.fetch};
  pass.report.AddLine(clNoticeGreen, "Download Update information files...");

  TUpdateInfo& list = (*pass.in.list);
  list.Clear();
  (*pass.in.reader).Clear();

  // The connections of the transfers ahead are opened while the list is fetched, once its own
  // request is out: the first files then do not wait for a connect. They are closed again when
  // the pass ends without them (the list failed, a stop).
  struct TOpenedAhead {
    http::TFetchPool* pool;
    ~TOpenedAhead() {
      if (pool != nullptr) pool->StopLoops();
    }
  } openedAhead{pass.in.pool != nullptr && pass.in.pool->Connections() > 1 ? pass.in.pool
                                                                           : nullptr};
  if (openedAhead.pool != nullptr) {
    openedAhead.pool->OpenAhead(pass.in.serverBase + std::string(kListFileName));
  }

  // Read before the list is asked for: taking the new list replaces the kept copy.
  const std::optional<std::string> previousList = pass.fetch.PreviousList();
  bool listSigned = false;
  if (!FetchListFile(pass, listSigned)) {
    pass.report.ClearAutoMode();
    return;
  }
  if (pass.in.profile != nullptr) {
    pass.in.profile->listNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count());
  }
  if (pass.ask.StopRequested()) {
    pass.report.ClearAutoMode();
    return;
  }

  ReadUpdateList((*pass.in.reader), list);

  const std::string programDir = pass.in.programDir;
  TLocalPaths paths(programDir);
  try {
    paths.PrepareStandardFolders();
  } catch (const fs::EInOutError& error) {
    // Which folder and why, as a line of its own before the error's own text.
    if (!error.Reason().empty()) pass.report.AddLine(clRed, error.Reason());
    throw;
  }
  if (pass.ask.StopRequested()) {
    // Every stop clears automatic mode, so the window stays open to show the log.
    pass.report.ClearAutoMode();
    return;
  }

  const std::size_t count = list.Count();
  pass.report.SetProgressRange(static_cast<int>(count), 0, 0);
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
    // Declared before the entries, whose bodies give their memory back to it.
    TBodyBudget heldBudget(TFetchAhead::kHeldBudget);
    TPassEntries entries(std::move(early));
    TDigestAhead ahead(entries, pass.in.digestHelpers, pass.in.profile);
    // The files further down the list fetched on the pool's other connections (none with
    // one); they too stop when this scope ends.
    const std::string serverBase = pass.in.serverBase;
    http::TFetchPool* const pool = pass.in.pool;
    TFetchAhead::TSettings settings;
    settings.address = [&list, serverBase](std::size_t index) {
      return RequestAddress(serverBase, list.Entry(index));
    };
    settings.protection = pass.ask.ProtectionChoice();
    settings.keepDigests = listSigned;
    settings.budget = &heldBudget;
    settings.stopRequested = [&pass] { return pass.ask.StopRequested(); };
    if (pool != nullptr) settings.lend = [pool] { pool->Lend(); };
    TFetchAhead fetchAhead(list, entries, ahead, std::move(settings));
    const bool fetchingAhead = pool != nullptr && pool->Connections() > 1;
    struct TEndAhead {
      http::TFetchPool* pool;
      TFetchAhead& fetchAhead;
      ~TEndAhead() {
        if (pool == nullptr) return;
        // No more jobs, every transfer ahead ended at once, the loops waited for; the entries'
        // bodies (and temporary files) go with the entries after this.
        fetchAhead.End();
        pool->AbortLoops();
        pool->StopLoops();
      }
    } endAhead{fetchingAhead ? pool : nullptr, fetchAhead};
    if (fetchingAhead) pool->RunLoops(fetchAhead);
    for (std::size_t index = 0; index < count; ++index) {
      TPassEntry& entry = entries[index];
      const TEntryEnd end =
          ProcessEntry(pass, paths, ahead, fetchingAhead ? &fetchAhead : nullptr, serverBase,
                       list.Entry(index), entry, index, count, listSigned, clean);
      fetchAhead.Report(index);
      entry.turn = {};
      if (end == TEntryEnd::Stop) {
        stopped = true;
        break;
      }
    }
    if (pass.in.profile != nullptr) {
      pass.in.profile->heldPeak.store(static_cast<std::int64_t>(heldBudget.Peak()));
    }
  }
  // Every entry has had its turn, so every temporary file left now is a cut-off store's.
  if (!stopped) RemoveOrphanedTemporaries(programDir, listed);
  if (!stopped && clean && previousList)
    RemoveWhatThePublisherRemoved(pass.report, pass.ask, paths, *previousList, listed);

  if (pass.report.ProgressPosition() >= static_cast<int>(count)) {
    pass.report.AddLine(clBlue,
                        pass.in.koreanUi ? SystemText("업데이트 완료.") : std::string("Done."));
  }
}

}  // namespace vornak
