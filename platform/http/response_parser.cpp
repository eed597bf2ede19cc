/*
 * Turns the bytes of an HTTP/1.x response into a parsed head and, for a chunked body, into runs of
 * body data. TryParseResponseHead checks the opening bytes, searches for the blank line and, once
 * it is there, passes exactly the head to ParseResponseHead, which collects the fields first and
 * derives the framing from them afterwards. TChunkDecoder is separate from this and keeps its
 * state, partial line and counters between Feed calls, so input may be cut anywhere. Malformed
 * input leaves as an exception through Invalid.
 */
#include "platform/http/response_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/text/ascii.h"

namespace vornak::http {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

[[noreturn]] void Invalid() {
  throw EHttpError(kInvalidResponseText);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view StripCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::uint64_t SaturatingAppendDigit(std::uint64_t value, unsigned base, unsigned digit) {
  // Tests before multiplying, so nothing wraps. In base 10 with digit 5, 1844674407370955161 still
  // fits and gives exactly UINT64_MAX; one more saturates. A saturated value stays saturated.
  if (value > (kSaturated - digit) / base) return kSaturated;
  return value * base + digit;
}

// "HTTP/1.x NNN reason": the version and code are checked here, the reason kept as sent.
void ParseStatusLine(std::string_view line, TResponseHead& head) {
  // The length test comes first because the indexes below reach 11; "HTTP/1.1 200" is exactly 12
  // characters.
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || (line[7] != '0' && line[7] != '1') ||
      line[8] != ' ' || !IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11])) {
    Invalid();
  }
  if (line.size() > 12 && line[12] != ' ') Invalid();
  head.minorVersion = line[7] - '0';
  head.status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
  head.reason = line.size() > 12 ? std::string(line.substr(13)) : std::string();
}

// The last coding named across all Transfer-Encoding fields.
std::string_view LastCoding(std::string_view value) {
  const std::size_t comma = value.rfind(',');
  return TrimBlanks(comma == std::string_view::npos ? value : value.substr(comma + 1));
}

}  // namespace

const std::string* TResponseHead::Field(std::string_view name) const {
  for (const THeaderField& field : fields) {
    if (AsciiIEquals(field.name, name)) return &field.value;
  }
  return nullptr;
}

std::size_t FindHeadEnd(std::string_view bytes, std::size_t from) {
  std::size_t i = from;
  while (i < bytes.size()) {
    const void* hit = std::memchr(bytes.data() + i, '\n', bytes.size() - i);
    if (hit == nullptr) return std::string_view::npos;
    i = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
    // The line this LF ends is empty when it starts right after another LF (or at the start).
    const bool afterCr = i >= 1 && bytes[i - 1] == '\r';
    // Looks back past `from` when needed, so a line end split between two reads is still
    // recognised. In "A\r\n\r\n" the second LF is at 4, its line starts at 3 behind the LF at 2,
    // and the result is 5.
    const std::size_t lineStart = afterCr ? i - 1 : i;
    if (lineStart == 0 || bytes[lineStart - 1] == '\n') return i + 1;
    ++i;
  }
  return std::string_view::npos;
}

void CheckHeadPrefix(std::string_view bytes) {
  static constexpr std::string_view kStart10 = "HTTP/1.0 ";
  static constexpr std::string_view kStart11 = "HTTP/1.1 ";
  // Compares only what has arrived: "HTT" passes, "HTX" throws, and no bytes at all pass.
  const std::size_t n = std::min(bytes.size(), kStart10.size());
  if (bytes.substr(0, n) != kStart10.substr(0, n) && bytes.substr(0, n) != kStart11.substr(0, n)) {
    Invalid();
  }
}

std::uint64_t ParseContentLength(std::string_view value) {
  if (value.empty()) Invalid();
  std::uint64_t length = 0;
  for (char c : value) {
    if (!IsDigit(c)) Invalid();
    length = SaturatingAppendDigit(length, 10, static_cast<unsigned>(c - '0'));
  }
  return length;
}

TResponseHead ParseResponseHead(std::string_view head) {
  if (head.size() > kMaxHeadSize) Invalid();
  TResponseHead result;
  std::size_t pos = 0;
  // A blank line comes back as an empty view and the end of input as nullopt; `ended` below
  // depends on that difference.
  auto nextLine = [&]() -> std::optional<std::string_view> {
    if (pos >= head.size()) return std::nullopt;
    std::size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = StripCr(head.substr(pos, end - pos));
    pos = end + 1;
    return line;
  };

  const std::optional<std::string_view> statusLine = nextLine();
  if (!statusLine) Invalid();
  ParseStatusLine(*statusLine, result);

  bool ended = false;
  while (std::optional<std::string_view> line = nextLine()) {
    if (line->empty()) {
      ended = true;
      break;
    }
    if (IsBlank(line->front())) {
      // An obsolete folded line continues the previous field's value.
      if (result.fields.empty()) Invalid();
      const std::string_view more = TrimBlanks(*line);
      std::string& value = result.fields.back().value;
      if (!more.empty()) {
        if (!value.empty()) value += ' ';
        value.append(more);
      }
      continue;
    }
    const std::size_t colon = line->find(':');
    if (colon == std::string_view::npos || colon == 0) Invalid();
    const std::string_view name = line->substr(0, colon);
    for (char c : name) {
      // The cast keeps bytes from 0x80 up from counting as negative where char is signed; they are
      // accepted. A blank before the colon is refused.
      if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) Invalid();
    }
    result.fields.push_back({std::string(name), std::string(TrimBlanks(line->substr(colon + 1)))});
  }
  if (!ended) Invalid();

  // Framing waits until all fields are read, because a folded line can still extend a value
  // already stored.
  std::string codings;
  for (const THeaderField& field : result.fields) {
    if (AsciiIEquals(field.name, "Content-Length")) {
      const std::uint64_t length = ParseContentLength(field.value);
      // Repeated lengths are compared as numbers: "5" and "05" agree, "5" and "6" are refused.
      if (result.contentLength && *result.contentLength != length) Invalid();
      result.contentLength = length;
    } else if (AsciiIEquals(field.name, "Transfer-Encoding")) {
      // Joining repeated fields with commas lets LastCoding see them as one list: "gzip" then
      // "chunked" becomes "gzip,chunked".
      if (!codings.empty()) codings += ',';
      codings += field.value;
    } else if (AsciiIEquals(field.name, "Location") && !result.location && !field.value.empty()) {
      result.location = field.value;
    }
  }

  // Depends on the status alone. A 304 with Content-Length 10 keeps contentLength at 10, so
  // hasBody has to be consulted first.
  result.hasBody = !(result.status / 100 == 1 || result.status == 204 || result.status == 304);
  if (!codings.empty()) {
    // A transfer coding decides the framing; a Content-Length beside it is ignored.
    result.chunked = AsciiIEquals(LastCoding(codings), "chunked");
    result.contentLength.reset();
  }
  result.closeDelimited = result.hasBody && !result.chunked && !result.contentLength;
  return result;
}

std::optional<TResponseHead> TryParseResponseHead(std::string_view bytes, std::size_t* headSize,
                                                  std::size_t from) {
  CheckHeadPrefix(bytes);
  const std::size_t end = FindHeadEnd(bytes, from);
  if (end == std::string_view::npos) {
    // A head of exactly kMaxHeadSize bytes has already been found above, so reaching the limit
    // here means it would be too long.
    if (bytes.size() >= kMaxHeadSize) Invalid();
    return std::nullopt;
  }
  if (headSize != nullptr) *headSize = end;
  return ParseResponseHead(bytes.substr(0, end));
}

TChunkDecoder::TStep TChunkDecoder::Feed(std::string_view input) {
  TStep step;
  std::size_t pos = 0;
  // Appends the rest of the current line to line_; true once its LF has been consumed.
  auto takeLine = [&](std::size_t limit) {
    const std::size_t lf = input.find('\n', pos);
    const std::size_t end = lf == std::string_view::npos ? input.size() : lf;
    // Checked before appending, so a line that never ends cannot grow FLine without bound across
    // calls.
    if (FLine.size() + (end - pos) > limit) Invalid();
    FLine.append(input.substr(pos, end - pos));
    pos = lf == std::string_view::npos ? end : end + 1;
    return lf != std::string_view::npos;
  };

  while (pos < input.size()) {
    switch (FState) {
      case EState::kSizeLine:
        if (takeLine(kMaxHeadSize)) EndSizeLine();
        break;
      case EState::kData: {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(FChunkLeft, input.size() - pos));
        step.data = input.substr(pos, n);
        pos += n;
        FChunkLeft -= n;
        // The state moves on before returning, so the next call expects the line end. For
        // "5\r\nhello\r\n0\r\n\r\n" the first call consumes 8 bytes and returns "hello"; the
        // second consumes the other 7 and reaches kDone.
        if (FChunkLeft == 0) {
          FState = EState::kDataEnd;
          FSeenCr = false;
        }
        step.consumed = pos;
        return step;
      }
      case EState::kDataEnd: {
        const char c = input[pos++];
        // A bare LF also ends the data, but a second CR does not pass. FSeenCr is a member because
        // CR and LF may come in different calls.
        if (c == '\r' && !FSeenCr) {
          FSeenCr = true;
        } else if (c == '\n') {
          FState = EState::kSizeLine;
        } else {
          Invalid();
        }
        break;
      }
      case EState::kTrailer: {
        // All trailer lines share one budget. The inner min prevents unsigned wrap: a line filling
        // the budget, plus its LF, brings FTrailerBytes to kMaxHeadSize + 1.
        if (takeLine(kMaxHeadSize - std::min(kMaxHeadSize, FTrailerBytes))) {
          FTrailerBytes += FLine.size() + 1;
          EndTrailerLine();
        }
        break;
      }
      case EState::kDone:
        step.consumed = pos;
        return step;
    }
  }
  step.consumed = pos;
  return step;
}

void TChunkDecoder::EndSizeLine() {
  const std::string_view line = StripCr(FLine);
  std::uint64_t size = 0;
  std::size_t i = 0;
  for (; i < line.size(); ++i) {
    const int digit = AsciiHexValue(line[i]);
    if (digit < 0) break;
    size = SaturatingAppendDigit(size, 16, static_cast<unsigned>(digit));
  }
  if (i == 0) Invalid();
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] != ';') Invalid();
  // `line` is a view into FLine, so clearing has to wait until parsing is finished.
  FLine.clear();
  if (size == 0) {
    FState = EState::kTrailer;
    return;
  }
  // Subtracting instead of adding avoids overflow with a huge declared size. With a limit of 100
  // and 60 declared so far, 40 passes and 41 throws, before any of that chunk's data is handed
  // out.
  if (size > FSizeLimit - std::min(FSizeLimit, FBodySize)) throw EHttpError(kTooLargeText);
  FBodySize += size;
  FChunkLeft = size;
  FState = EState::kData;
}

void TChunkDecoder::EndTrailerLine() {
  const bool empty = StripCr(FLine).empty();
  FLine.clear();
  if (empty) FState = EState::kDone;
}

}  // namespace vornak::http
