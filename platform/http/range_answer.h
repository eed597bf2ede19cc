// Asking a server for the rest of a body that was cut, and reading what it answered: the request's
// "Range: bytes=N-" with "If-Range", and the response head's say on whether its body continues
// the bytes kept (a 206 whose Content-Range fits them), replaces them (a 200: the server's copy
// changed, or it ignores ranges), or is refused (a 206 that does not fit, another validator). Pure
// functions over the head, with no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/response_parser.h"

namespace vornak::http {

// A Content-Range value of one range: "bytes FIRST-LAST/COMPLETE" or ".../*".
struct TContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> complete;  // nothing for "*"
};

// The value parsed, or nothing when it is not of that form (another unit, "*" for the range,
// last before first, digits beyond 64 bits, blanks other than the one after "bytes").
std::optional<TContentRange> ParseContentRange(std::string_view value);

// What identifies the server's copy of a body for a later "If-Range": its ETag when that is a
// strong one (a quoted text; a weak "W/" tag may not be used there), else its Last-Modified
// date; empty text when it has neither, or when the value holds a control byte (it is written
// into a request line as it stands).
std::string RangeValidator(const TResponseHead& head);

// The request's header lines for the bytes from `offset` on, valid only while the server's copy
// is still the one `validator` names: "Range: bytes=OFFSET-" and "If-Range: VALIDATOR", each
// ending with CR LF.
std::string RangeRequestFields(std::uint64_t offset, std::string_view validator);

enum class TRangeAnswer {
  Append,   // a 206 with the bytes from the offset to the end: they follow the kept ones
  Whole,    // a 200: the body is the whole file from its first byte; the kept bytes go
  Refused,  // anything else: the body is not taken, and the whole file is asked for again
};

// What the final response to a request made with RangeRequestFields(offset, validator) means for
// a body of `total` bytes of which `offset` are kept. A 206 fits when its one range runs from the
// offset to the last byte of `total`, its Content-Length (when sent) is that range's, and the
// validator it sends (ETag or Last-Modified, whichever was asked with) is still the same.
TRangeAnswer ReadRangeAnswer(const TResponseHead& head, std::uint64_t offset, std::uint64_t total,
                             std::string_view validator);

}  // namespace vornak::http
