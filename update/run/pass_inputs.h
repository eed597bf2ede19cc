// What an update pass is given: plain values fixed for the pass (the add-on folder, the server,
// the language, the publisher's key...), the two questions it asks afresh as it goes (a stop, the
// protection choice), its own transfers, the connections to fetch through ahead of its turns,
// and where the applied signed list's sequence number is kept. Each part is for one consumer;
// none of them reports anything (update/run/pass_report.h does).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/http/body_buffer.h"
#include "platform/http/body_sink.h"
#include "platform/http/fetch_pool.h"
#include "platform/xml/xml_document.h"
#include "update/list/update_list.h"

namespace vornak {

struct TPassProfile;

// What the pass asks afresh, on its own thread, each time it needs the answer.
class APassQuestions {
 public:
  virtual ~APassQuestions() = default;
  // Whether the user asked for a stop (FUserBreak), asked at each step.
  virtual bool StopRequested() = 0;
  // The protection choice (Checkbox1), read for each entry whose file differs.
  virtual bool ProtectionChoice() = 0;
};

// The pass's own transfers, made on its thread: the list's, its signature's and each entry's at
// its turn. Each throws an exception whose what() is the error text the log shows.
class APassFetch {
 public:
  virtual ~APassFetch() = default;
  // A Get whose body is returned in memory.
  virtual http::TBodyBuffer HttpGet(const std::string& address) = 0;
  // A Get whose body goes into `sink`, with `extraFields` added to its request (each line ending
  // with CR LF: a request for the rest of a kept body): by default HttpGet's body, written into
  // it, and the lines not sent.
  virtual void HttpGetInto(const std::string& address, http::ABodySink& sink,
                           const std::string& extraFields);
  // The list file's Get: HttpGet, unless a copy of the list is kept to ask for it conditionally
  // (the bytes are the list's either way). A list longer than `limit` bytes fails with
  // "Response too large".
  virtual http::TBodyBuffer HttpGetList(const std::string& address, std::uint64_t limit);
  // The pass has taken the list HttpGetList returned: its signature good, its XML loaded.
  virtual void ListAccepted() {}
  // The pass cannot take the list HttpGetList returned (its signature is not over its bytes, or
  // its XML does not load): true when that was a kept copy, which is now dropped, so that the
  // next HttpGetList asks for the whole list without a condition; false when nothing was kept.
  virtual bool DropKeptList() { return false; }
  // The bytes of the list the last pass took (the kept copy), read before this pass asks for
  // its list; nothing when none is kept. Files it named that the current list does not are
  // removed at the end of a clean pass (update/run/removed_files.h).
  virtual std::optional<std::string> PreviousList() { return std::nullopt; }
};

// Where the sequence number of the last signed list applied in the add-on folder is kept.
class AListSequences {
 public:
  virtual ~AListSequences() = default;
  // The highest sequence number applied (0: none yet).
  virtual std::uint64_t AppliedListSequence() = 0;
  // Stores a higher one, once a list's signature has been found good; throws, with the text the
  // user sees, when that fails.
  virtual void StoreAppliedListSequence(std::uint64_t sequence) = 0;
};

struct TPassInputs {
  std::string programDir;  // the add-on folder, with its trailing separator
  std::string serverBase;  // "http://host/POI_files/"
  bool koreanUi = false;   // FKoreanUi: the closing line's language
  // The publisher's public key in its text form; empty text takes lists unsigned.
  std::string listPublicKey;
  // Seconds since 1970-01-01 00:00:00 UTC when the pass starts, for a signature's expiry.
  std::int64_t utcNow = 0;
  // Helper threads digesting the entries ahead of the pass (update/run/digest_ahead.h).
  unsigned digestHelpers = 1;
  TPassProfile* profile = nullptr;  // where the pass's time goes, when asked for

  APassQuestions* questions = nullptr;
  APassFetch* fetch = nullptr;
  // The connections the files further down the list are fetched through ahead of their turns;
  // none (or one connection): every file at its turn.
  http::TFetchPool* pool = nullptr;
  // Needed when a public key is set; none keeps no sequence number.
  AListSequences* sequences = nullptr;
  xml::TXmlDocument* reader = nullptr;  // XML1
  TUpdateInfo* list = nullptr;          // the update list
};

// The current time as TPassInputs::utcNow counts it.
std::int64_t UtcNowSeconds();

}  // namespace vornak
