// A large body of one entry received straight into the entry's temporary file as it arrives, as
// received, so that what a cut leaves can be continued by a later request: in the same pass
// after a fault mid-body, or in a later pass after a stop or a kill. The rules on what may be
// kept and resumed are update/run/kept_partial.h's; this unit does the files and the requests.
//
// Use, for one entry: Prepare before each request (it says what to ask for), then the body
// through the sink, then Store once it has arrived whole, or Cut when the transfer failed or was
// stopped. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/replacing_file.h"
#include "platform/http/body_sink.h"
#include "platform/http/http_error.h"
#include "update/run/kept_partial.h"

namespace vornak {

// A 206 whose range does not fit the bytes kept: they are dropped, and the whole body is to be
// asked for again (Prepare then asks for it).
class ERangeRefused : public http::EHttpError {
 public:
  ERangeRefused() : http::EHttpError("Range refused") {}
};

// Whether a transfer that failed with this text met a fault in the middle of its body that asking
// for the rest may get past: the connection closed or reset, a stall. Not a stop, a failing
// status, a body too large or an answer out of shape.
bool IsFaultMidBody(std::string_view failure);

// How many times a pass asks for the rest of a body after faults in the middle of it.
inline constexpr int kResumeTries = 3;

class TKeptDownload : public http::ABodySink {
 public:
  // `target`: the entry's local path; `address`: what it is fetched from; `md5`: the list's
  // digest for it.
  TKeptDownload(std::string target, std::string address, std::string md5);
  // Without Store or Cut: as Cut.
  ~TKeptDownload() override;
  TKeptDownload(const TKeptDownload&) = delete;
  TKeptDownload& operator=(const TKeptDownload&) = delete;

  // Before each request: the header lines that ask for the rest of the bytes kept ("Range" with
  // "If-Range"), or empty text to ask for the whole body. What an earlier pass kept is taken up
  // when its record says it may be resumed, and removed when not.
  std::string Prepare();

  // The request Prepare made asks for the rest of kept bytes.
  bool AskedForRest() const { return FAskedFrom > 0; }
  // Whether the body of a response with this head (to a request for the whole body) is kept
  // when it is cut.
  bool Keeps(const http::TResponseHead& head) const;

  void BeginResponse(const http::TResponseHead& head) override;
  void Begin(std::optional<std::uint64_t> length) override;
  std::span<char> Space(std::size_t minimum) override;
  void Commit(std::size_t count) override;
  // The transfer has ended: the buffer it read through is let go.
  void Ended() { std::vector<char>().swap(FScratch); }

  // The bytes that were kept when the body now arriving began (0 for a body from its start):
  // where a byte counter starts.
  std::uint64_t ResumedFrom() const { return FResumedFrom; }
  // The bytes the temporary file holds: kept ones and those received since.
  std::uint64_t Size() const { return FSize; }
  // The body is being kept for resuming: a cut keeps what arrived.
  bool Keeping() const { return FKeeping; }
  // The last Cut kept what had arrived, for a later request to continue.
  bool LeftKept() const { return FLeftKept; }

  enum class TOutcome {
    Stored,
    Failed,  // the file could not be written or replaced: the old one stays
    // The bytes do not have the digest wanted (the list's, for a body continued from kept
    // bytes; a signed list's); nothing is stored or kept, and asking again (Prepare) asks for
    // the whole body.
    DigestMismatch,
  };
  // The body has arrived whole: replaces the target with it. A body continued from kept bytes
  // must have the list's MD5 first, and with `expectedDigest` (a signed list's) every body must.
  TOutcome Store(std::optional<std::string_view> expectedDigest = std::nullopt);
  // The transfer failed or was stopped: what arrived is kept for a later request when it is
  // worth keeping, else removed. Nothing is stored.
  void Cut();

 private:
  void StartWhole(const http::TResponseHead& head);
  void Drop();

  std::string FTarget;
  std::string FAddress;
  std::string FMd5;
  std::string FRecordPath;
  std::optional<fs::TReplacingFile> FFile;
  bool FOpen = false;     // FFile holds the temporary file open
  bool FFailed = false;   // a write failed or the file could not be made: storing fails
  bool FKeeping = false;  // its record is written: a cut keeps the bytes
  bool FLeftKept = false;
  std::uint64_t FSize = 0;
  std::uint64_t FAskedFrom = 0;  // the offset the current request asked for the rest from
  std::uint64_t FResumedFrom = 0;
  TPartialRecord FRecord;  // while keeping
  std::vector<char> FScratch;
};

}  // namespace vornak
