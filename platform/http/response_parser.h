// Reading an HTTP/1.x response's framing from bytes: the status line and header block, and the
// chunked transfer coding. Plain functions and a state machine over bytes, with no I/O, so that
// they can be tested with tables and fuzzed. Errors are EHttpError with the text the user sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_error.h"

namespace vornak::http {

// A head may take this many bytes, its blank line included.
inline constexpr std::size_t kMaxHeadSize = std::size_t{64} << 10;
// A body (and a declared Content-Length) may be this large.
inline constexpr std::uint64_t kMaxBodySize = std::uint64_t{2} << 30;

struct THeaderField {
  std::string name;   // as sent
  std::string value;  // without surrounding blanks; folded lines joined with one blank
};

struct TResponseHead {
  int minorVersion = 0;  // HTTP/1.0 or HTTP/1.1
  int status = 0;
  std::string reason;  // the status line's text after the code and one blank
  std::vector<THeaderField> fields;
  // Framing. Transfer-Encoding with chunked last wins over Content-Length; a Transfer-Encoding
  // without it, or neither header, means the body ends when the connection closes.
  std::optional<std::uint64_t> contentLength;  // saturates at UINT64_MAX
  bool chunked = false;
  bool closeDelimited = false;
  // 1xx, 204 and 304 responses never carry a body.
  bool hasBody = true;
  // The first Location field's value when it is not empty.
  std::optional<std::string> location;

  // The first field of that name (ASCII letter case ignored), or nothing.
  const std::string* Field(std::string_view name) const;
};

// The offset just past the blank line that ends the head, or npos while it has not arrived.
// Lines end with LF or CR LF. Bytes before `from` have already been searched (without finding
// the end), so a caller reading a dribbling server need not search them again.
std::size_t FindHeadEnd(std::string_view bytes, std::size_t from = 0);

// Throws "Invalid response" as soon as the bytes received so far cannot begin a valid head: the
// status line does not begin "HTTP/1.0 " or "HTTP/1.1 ". Cheap enough to call after every read.
// It looks at the first nine bytes only; TryParseResponseHead enforces the kMaxHeadSize limit.
void CheckHeadPrefix(std::string_view bytes);

// Parses a complete head: the bytes up to and including its blank line.
TResponseHead ParseResponseHead(std::string_view head);

// Both steps over the bytes received so far: the head once its blank line is there, nothing
// while more bytes are needed, or "Invalid response" (also once kMaxHeadSize bytes have come
// without the end). `headSize` receives the head's length. A caller that reads the head in
// pieces calls it after every read with all the bytes so far and `from` the size they had at the
// previous call, so that the search for the end goes on where it left off.
std::optional<TResponseHead> TryParseResponseHead(std::string_view bytes,
                                                  std::size_t* headSize = nullptr,
                                                  std::size_t from = 0);

// Decodes the chunked transfer coding as bytes arrive, in pieces of any size. It touches only
// the framing: each call hands back a run of body bytes as a view into the input. Chunk
// extensions and trailer fields are skipped. A size line that is not hexadecimal digits,
// optionally followed by blanks and ";extension", or data not followed by its line end is
// "Invalid response"; a body growing past the size limit is "Response too large".
class TChunkDecoder {
 public:
  explicit TChunkDecoder(std::uint64_t sizeLimit = kMaxBodySize) : FSizeLimit(sizeLimit) {}

  struct TStep {
    std::size_t consumed = 0;  // bytes of the input used, the data included
    std::string_view data;     // body bytes, inside the consumed part; may be empty
  };
  // Consumes framing and at most one run of body data from the front of `input`. Call again with
  // the rest of the input while it is not empty and Done() is false.
  TStep Feed(std::string_view input);

  bool Done() const noexcept { return FState == EState::kDone; }
  // The sizes of the chunks declared so far, the one still arriving included.
  std::uint64_t BodySize() const noexcept { return FBodySize; }

 private:
  enum class EState { kSizeLine, kData, kDataEnd, kTrailer, kDone };
  void EndSizeLine();
  void EndTrailerLine();

  std::uint64_t FSizeLimit;
  EState FState = EState::kSizeLine;
  std::string FLine;              // the size line or trailer line so far
  std::size_t FTrailerBytes = 0;  // the trailer lines ended so far
  std::uint64_t FChunkLeft = 0;
  std::uint64_t FBodySize = 0;
  bool FSeenCr = false;  // kDataEnd: the CR before the LF has arrived
};

// A Content-Length value: plain decimal digits, saturating at UINT64_MAX; anything else is
// "Invalid response".
std::uint64_t ParseContentLength(std::string_view value);

}  // namespace vornak::http
