// One whole update pass: fetch the list file, read it into the update list, make the standard
// folders, then check, download and store each listed file and report its outcome as a coloured
// log line. The pass reaches the window (or the console, or a test) only through AUpdateHost.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/body_buffer.h"
#include "platform/xml/xml_document.h"
#include "update/log_colour.h"
#include "update/update_list.h"

namespace vornak {

struct TPassProfile;

// The body events of a transfer made ahead of its entry's turn, kept to be raised at the turn:
// the size in bytes of each response body in the order they came (a relocation's and an error
// page's included).
using TBodySizes = std::vector<std::uint64_t>;

// What the pass uses of its host. Every member is called on the thread that runs the pass (the
// worker). The host applies log, counter and progress calls on its UI thread in the order they
// are made, and none of them waits for that thread.
class AUpdateHost {
 public:
  virtual ~AUpdateHost() = default;

  // The log. LineCount counts every line handed over so far, applied or not, so that
  // ReplaceLine(LineCount() - 1, ...) names the line the pass just added.
  virtual void AddLine(TColor colour, const std::string& text) = 0;
  virtual void ReplaceLine(int index, TColor colour, const std::string& text) = 0;
  virtual int LineCount() = 0;

  // The progress bar: maximum, then minimum, then position. ProgressPosition is the position the
  // host has counted from the range's position and the steps made since (PostIncProgress calls
  // it did not skip), whether or not its UI thread has shown them yet.
  virtual void SetProgressRange(int maximum, int minimum, int position) = 0;
  virtual int ProgressPosition() = 0;

  // FCounterText, then the two notifications: the counter shows FCounterText, the progress bar
  // steps by one. The host hands them to its UI thread in order with the log and returns without
  // waiting; once a stop has been requested it skips them, neither shown nor counted.
  virtual void SetCounterText(const std::string& text) = 0;
  virtual void PostIncLabel() = 0;
  virtual void PostIncProgress() = 0;

  // The window's shared flags and choices.
  // Whether the user asked for a stop (FUserBreak), asked afresh at each step.
  virtual bool StopRequested() = 0;
  // Clears the automatic mode (FAutoUpdate): the pass failed or was stopped, so the window
  // neither closes by itself nor starts the game.
  virtual void ClearAutoMode() = 0;
  virtual bool KoreanUi() = 0;          // FKoreanUi
  virtual bool ProtectionChoice() = 0;  // Checkbox1, read afresh for each entry

  // The HTTP client's Get: the body, or an exception whose what() is the error text.
  virtual http::TBodyBuffer HttpGet(const std::string& address) = 0;

  // The list file's Get: HttpGet, unless the host keeps a copy of the list to ask for it
  // conditionally (the bytes are the list's either way).
  virtual http::TBodyBuffer HttpGetList(const std::string& address) { return HttpGet(address); }
  // The pass has taken the list HttpGetList returned: its signature good, its XML loaded.
  virtual void ListAccepted() {}
  // The pass cannot take the list HttpGetList returned (its signature is not over its bytes, or
  // it does not load). True when those were the bytes of the host's kept copy, which is then
  // dropped, so that the next HttpGetList asks for the whole list without a condition; false
  // when they were the server's own answer.
  virtual bool DropKeptList() { return false; }
  // The bytes of the list the last pass took (the kept copy), read before this pass asks for
  // its list; nothing when none is kept. Files it named that the current list does not are
  // removed at the end of a clean pass (update/removed_files.h).
  virtual std::optional<std::string> PreviousList() { return std::nullopt; }

  // Transfers ahead of the pass (update/transfers_ahead.h). How many transfers may run at once,
  // the pass's own included; 1 makes every transfer at its entry's turn, as HttpGet.
  virtual unsigned TransferConnections() { return 1; }
  // On helper thread `slot` (0 to TransferConnections() - 2), each with a connection of its own:
  // a Get as HttpGet makes it, but with the body events recorded in `bodies` instead of raised,
  // a body over `bodyLimit` failing with "Response too large", and the transfer ended at once
  // with "Connection aborted on request" when `cancelled` says so (it is asked once the
  // transfer can be aborted) or by AbortAhead.
  virtual http::TBodyBuffer AheadGet(unsigned slot, const std::string& address, TBodySizes& bodies,
                                     std::uint64_t bodyLimit,
                                     const std::function<bool()>& cancelled);
  // Any thread: aborts every transfer ahead in progress; never blocks.
  virtual void AbortAhead() {}
  // At an entry's turn, for a transfer made ahead: its body events, raised as the pass's own
  // client raises them (a start per body, then its size as one piece of data whose bytes are not
  // given).
  virtual void ReplayBodyEvents(const TBodySizes& bodies) { static_cast<void>(bodies); }
  virtual xml::TXmlDocument& XmlReader() = 0;  // XML1
  virtual TUpdateInfo& UpdateList() = 0;
  // The list could not be fetched or does not load; `reason` says why in one line, with the
  // list's address. The pass has put the same reason in the log as its red line; the console
  // also prints this on standard error.
  virtual void ListFetchFailed(const std::string& reason) { static_cast<void>(reason); }

  // The program (add-on) folder with its trailing separator, and the server base address
  // ("http://host/POI_files/").
  virtual std::string ProgramDir() = 0;
  virtual std::string ServerBase() = 0;

  // Signed lists (update/list_signature.h). The publisher's public key in its text form, or
  // empty text when lists are taken unsigned, as they always were.
  virtual std::string ListPublicKey() { return {}; }
  // The highest sequence number of a signed list applied in this add-on folder (0: none yet),
  // and storing a higher one once a list's signature has been found good. Storing throws, with
  // the text the user sees, when it fails.
  virtual std::uint64_t AppliedListSequence() { return 0; }
  virtual void StoreAppliedListSequence(std::uint64_t sequence) { static_cast<void>(sequence); }
  // Seconds since 1970-01-01 00:00:00 UTC, for a signature's expiry.
  virtual std::int64_t UtcNow();

  // Where the pass's time goes, when a profile was asked for (update/pass_profile.h).
  virtual TPassProfile* Profile() { return nullptr; }
  // How many helper threads digest the entries ahead of the pass (update/digest_ahead.h).
  virtual unsigned DigestHelpers();
};

void RunUpdate(AUpdateHost& host);

// Helpers of the pass.
std::string UrlEncodeName(std::string_view text);
std::string SlashesToBackslashes(std::string_view text);
std::string BackslashesToSlashes(std::string_view text);
bool DirectoryExists(const std::string& path);
// A store that failed sets `reason` (when given) to the system's reason as a line of its own
// (platform/fs/system_reason.h), or leaves it empty when there is none to give.
bool SaveDownloadedFile(http::TBodyBuffer& body, const std::string& path,
                        std::string* reason = nullptr);

// Storing under a signed list: as SaveDownloadedFile, but the stored bytes (after the first-line
// rewrite) must have the MD5 digest `expectedDigest` (hexadecimal, either case) before they replace
// the old file; otherwise the old file stays as it was.
enum class TStoreOutcome { Stored, Failed, DigestMismatch };
TStoreOutcome SaveVerifiedFile(http::TBodyBuffer& body, const std::string& path,
                               std::string_view expectedDigest, std::string* reason = nullptr);

}  // namespace vornak
