/*
 * Lets a cut download go on where it stopped, and refuses an answer whose bytes would not fit
 * those already kept. RangeValidator takes a validator from the head of the first response,
 * RangeRequestFields sends it with the offset, and ReadRangeAnswer checks the new head against the
 * same offset and validator. The caller keeps both values between the calls, as nothing is stored
 * here.
 */
#include "platform/http/range_answer.h"

#include <limits>

#include "platform/text/ascii.h"

namespace vornak::http {
namespace {

// Decimal digits that fit 64 bits, or nothing.
std::optional<std::uint64_t> Number(std::string_view digits) {
  // The largest 64-bit value has 20 digits, so longer texts are turned away before the loop.
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, since unsigned overflow would wrap silently into a wrong
    // but plausible number.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A CR or LF copied from a response into a request would end the line early and start another
// field.
bool HasControlByte(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

// A weak tag starts with W/ and not with a quote, so it fails here.
bool IsStrongTag(std::string_view tag) {
  return tag.size() >= 2 && tag.front() == '"' && tag.back() == '"';
}

}  // namespace

std::optional<TContentRange> ParseContentRange(std::string_view value) {
  constexpr std::string_view kUnit = "bytes ";
  if (value.size() < kUnit.size() || !AsciiIEquals(value.substr(0, kUnit.size()), kUnit)) {
    return std::nullopt;
  }
  value.remove_prefix(kUnit.size());
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> first = Number(value.substr(0, dash));
  const std::optional<std::uint64_t> last = Number(value.substr(dash + 1, slash - dash - 1));
  // Positions count from zero and `last` is inclusive, so a complete length must exceed it:
  // "500-999/1000" is accepted, "500-1000/1000" is not.
  if (!first || !last || *last < *first) return std::nullopt;
  TContentRange range{*first, *last, std::nullopt};
  const std::string_view complete = value.substr(slash + 1);
  if (complete != "*") {
    range.complete = Number(complete);
    if (!range.complete || *range.complete <= *last) return std::nullopt;
  }
  return range;
}

std::string RangeValidator(const TResponseHead& head) {
  const std::string* tag = head.Field("ETag");
  if (tag && IsStrongTag(*tag) && !HasControlByte(*tag)) return *tag;
  const std::string* date = head.Field("Last-Modified");
  if (date && !date->empty() && !HasControlByte(*date)) return *date;
  return {};
}

std::string RangeRequestFields(std::uint64_t offset, std::string_view validator) {
  std::string fields = "Range: bytes=" + std::to_string(offset) + "-\r\n";
  fields += "If-Range: ";
  fields += validator;
  fields += "\r\n";
  return fields;
}

TRangeAnswer ReadRangeAnswer(const TResponseHead& head, std::uint64_t offset, std::uint64_t total,
                             std::string_view validator) {
  if (head.status == 200) return TRangeAnswer::Whole;
  // The offset check also rules out a `total` of 0, for which `total - 1` below would wrap.
  if (head.status != 206 || offset >= total) return TRangeAnswer::Refused;
  const std::string* rangeField = head.Field("Content-Range");
  const std::optional<TContentRange> range =
      rangeField ? ParseContentRange(*rangeField) : std::nullopt;
  // A complete length of "*" is an empty optional, which never equals `total`, so it is refused
  // too.
  if (!range || range->first != offset || range->last != total - 1 || range->complete != total) {
    return TRangeAnswer::Refused;
  }
  // With 500 of 1000 bytes kept, a stated length must be 500.
  if (head.contentLength && *head.contentLength != total - offset) return TRangeAnswer::Refused;
  // The If-Range was an entity tag when it is quoted, else a date; a 206 that names another copy
  // than the one the kept bytes came from is not theirs.
  const std::string* sent = head.Field(IsStrongTag(validator) ? "ETag" : "Last-Modified");
  // A 206 without the field is accepted; only a differing value is refused.
  if (sent && *sent != validator) return TRangeAnswer::Refused;
  return TRangeAnswer::Append;
}

}  // namespace vornak::http
