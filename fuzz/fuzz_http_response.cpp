// Fuzzes what a server sends back: the response head, the chunked body, answers one after
// another on one connection, and where a Location leads. The input is two control bytes, then
// the server's bytes.
//   byte 0: the body size limit for the chunk decoder (255: the real 2 GiB limit)
//   byte 1: seed for the sizes of the pieces the bytes arrive in
// Checked:
// - the head parsed from pieces of any size, the way the client reads it, gives the same result
//   as parsing all the bytes at once (head, "need more" or the same error);
// - the chunk decoder fed in pieces gives the same body and the same end as fed in one go, always
//   makes progress (so the client's loop ends), and never hands out more than the size limit;
// - a Location that is followed leads to an address whose request is exactly five CR LF lines,
//   so no server can add lines of its own to the next request;
// - Content-Length reads as plain digits only, saturating;
// - the bytes read as successive answers on one kept connection (requests in flight), each head
//   taken from what came after the previous answer and then from further reads, each body by its
//   framing, give the same answers and the same end read in pieces as read in one go.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/address.h"
#include "platform/http/response_parser.h"

namespace http = vornak::http;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Piece sizes from a small deterministic generator: mostly tiny, sometimes large.
class TPieces {
 public:
  explicit TPieces(std::uint8_t seed) : state_(seed * 2654435761u + 1) {}
  std::size_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    const std::uint32_t r = state_ >> 8;
    switch (r & 3) {
      case 0:
        return 1;
      case 1:
        return 1 + (r >> 2) % 7;
      case 2:
        return 1 + (r >> 2) % 300;
      default:
        return 1 + (r >> 2) % 20000;
    }
  }

 private:
  std::uint32_t state_;
};

// What a head parse came to: the head and its size, "need more" (nothing), or an error text.
struct THeadOutcome {
  std::optional<http::TResponseHead> head;
  std::size_t size = 0;
  std::string error;
};

bool SameHead(const http::TResponseHead& a, const http::TResponseHead& b) {
  if (a.minorVersion != b.minorVersion || a.status != b.status || a.reason != b.reason ||
      a.contentLength != b.contentLength || a.chunked != b.chunked ||
      a.closeDelimited != b.closeDelimited || a.hasBody != b.hasBody || a.location != b.location ||
      a.fields.size() != b.fields.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    if (a.fields[i].name != b.fields[i].name || a.fields[i].value != b.fields[i].value) {
      return false;
    }
  }
  return true;
}

THeadOutcome HeadAtOnce(std::string_view bytes) {
  THeadOutcome outcome;
  try {
    outcome.head = http::TryParseResponseHead(bytes, &outcome.size);
  } catch (const http::EHttpError& e) {
    outcome.error = e.what();
  }
  return outcome;
}

// The client's way: after every read, all the bytes so far, with the search for the end going on
// where the previous read left it.
THeadOutcome HeadInPieces(std::string_view bytes, TPieces& pieces) {
  THeadOutcome outcome;
  try {
    std::size_t have = 0;
    while (have < bytes.size()) {
      const std::size_t searched = have;
      have += std::min(pieces.Next(), bytes.size() - have);
      outcome.head = http::TryParseResponseHead(bytes.substr(0, have), &outcome.size, searched);
      if (outcome.head) return outcome;
    }
  } catch (const http::EHttpError& e) {
    outcome.error = e.what();
  }
  return outcome;
}

void CheckHead(std::string_view bytes, TPieces& pieces) {
  const THeadOutcome once = HeadAtOnce(bytes);
  const THeadOutcome split = HeadInPieces(bytes, pieces);
  // Once an error is certain for the whole input, reading it in pieces may find it earlier or
  // later, but must find the same one; a head found in pieces must be the one found at once.
  if (once.error != split.error) Fail("head: pieces and one go disagree on the error");
  if (once.head.has_value() != split.head.has_value()) Fail("head: pieces and one go disagree");
  if (once.head) {
    if (once.size != split.size || !SameHead(*once.head, *split.head)) {
      Fail("head: pieces and one go parsed different heads");
    }
    if (once.size > http::kMaxHeadSize) Fail("head: accepted a head over 64 KiB");
    if (once.head->status < 0 || once.head->status > 999) Fail("head: status out of range");
    if (once.head->chunked && once.head->contentLength) Fail("head: two framings at once");
  }
}

// What decoding came to: the body, whether the last chunk was read, or an error text.
struct TBodyOutcome {
  std::string data;
  bool done = false;
  std::string error;
};

TBodyOutcome Decode(std::string_view bytes, std::uint64_t limit, TPieces* pieces) {
  TBodyOutcome outcome;
  http::TChunkDecoder decoder(limit);
  try {
    std::size_t at = 0;
    while (at < bytes.size() && !decoder.Done()) {
      const std::size_t n = pieces ? std::min(pieces->Next(), bytes.size() - at) : bytes.size();
      std::string_view input = bytes.substr(at, n);
      at += n;
      while (!input.empty() && !decoder.Done()) {
        const http::TChunkDecoder::TStep step = decoder.Feed(input);
        if (step.consumed == 0) Fail("chunks: no progress on a non-empty input");
        if (step.consumed > input.size()) Fail("chunks: consumed more than given");
        if (!step.data.empty() &&
            (step.data.data() < input.data() ||
             step.data.data() + step.data.size() > input.data() + step.consumed)) {
          Fail("chunks: data outside the consumed bytes");
        }
        outcome.data.append(step.data);
        input.remove_prefix(step.consumed);
      }
    }
  } catch (const http::EHttpError& e) {
    outcome.error = e.what();
  }
  outcome.done = decoder.Done();
  if (outcome.data.size() > limit) Fail("chunks: body over the size limit");
  if (decoder.BodySize() > limit) Fail("chunks: declared size over the size limit");
  if (outcome.data.size() > decoder.BodySize()) Fail("chunks: more data than declared");
  return outcome;
}

void CheckChunks(std::string_view bytes, std::uint64_t limit, TPieces& pieces) {
  const TBodyOutcome once = Decode(bytes, limit, nullptr);
  const TBodyOutcome split = Decode(bytes, limit, &pieces);
  if (once.error != split.error || once.done != split.done || once.data != split.data) {
    Fail("chunks: pieces and one go decode differently");
  }
}

void CheckRequest(const http::TAddress& address) {
  if (address.host.empty()) Fail("address: empty host");
  if (address.port == 0) Fail("address: port 0");
  if (address.path.empty() || address.path[0] != '/') Fail("address: path without leading /");
  const std::string request = http::BuildRequest(address);
  if (request.find('\0') != std::string::npos) Fail("request: NUL byte");
  std::size_t lines = 0;
  for (std::size_t i = 0; i < request.size(); ++i) {
    if (request[i] == '\r') {
      if (i + 1 >= request.size() || request[i + 1] != '\n') Fail("request: bare CR");
      ++lines;
      ++i;
    } else if (request[i] == '\n') {
      Fail("request: bare LF");
    }
  }
  if (lines != 5) Fail("request: not five lines");
  if (request.compare(0, 4 + address.path.size() + 11, "GET " + address.path + " HTTP/1.0\r\n") !=
      0) {
    Fail("request: GET line");
  }
}

void CheckLocation(const std::string& location) {
  static const http::TAddress kCurrent{
      .host = "files.example", .port = 8080, .path = "/POI_files/images/a%2Epng"};
  try {
    CheckRequest(http::Relocate(kCurrent, location));
  } catch (const http::EHttpError&) {
  }
}

void CheckAddress(std::string_view text) {
  try {
    CheckRequest(http::ParseAddress(text));
  } catch (const http::EHttpError&) {
  }
}

void CheckContentLength(std::string_view text) {
  std::optional<std::uint64_t> expected;
  if (!text.empty()) {
    std::uint64_t value = 0;
    bool digits = true;
    for (const char c : text) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      const auto digit = static_cast<std::uint64_t>(c - '0');
      const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
      value = value > (max - digit) / 10 ? max : value * 10 + digit;
    }
    if (digits) expected = value;
  }
  std::optional<std::uint64_t> got;
  try {
    got = http::ParseContentLength(text);
  } catch (const http::EHttpError&) {
  }
  if (got != expected) Fail("Content-Length read differently from plain digits");
}

// Successive answers on one connection, read the client's way: each head from the bytes that
// came after the previous answer, then from further reads; its body by its framing, a body of a
// known length never read past its end, a chunked one through the decoder, whose unused input
// begins the next answer; a body without either ends with the connection, and the stream with it.
struct TAnswer {
  http::TResponseHead head;
  std::string body;
};

struct TStreamOutcome {
  std::vector<TAnswer> answers;
  std::string error;  // empty when the bytes ended after a whole answer
};

constexpr std::size_t kMostAnswers = 32;

TStreamOutcome ReadStream(std::string_view bytes, std::uint64_t limit, TPieces* pieces) {
  TStreamOutcome outcome;
  std::size_t at = 0;  // the input read so far
  // The next read, at most `most` bytes; empty when the connection has closed.
  auto read = [&](std::size_t most) {
    std::size_t n = std::min(bytes.size() - at, most);
    if (pieces != nullptr) n = std::min(n, pieces->Next());
    const std::string_view got = bytes.substr(at, n);
    at += n;
    return got;
  };
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  std::string carry;
  try {
    while (outcome.answers.size() < kMostAnswers) {
      if (carry.empty() && at == bytes.size()) return outcome;
      std::string head_bytes = std::move(carry);
      carry.clear();
      std::size_t head_size = 0;
      std::optional<http::TResponseHead> head;
      if (!head_bytes.empty()) head = http::TryParseResponseHead(head_bytes, &head_size, 0);
      while (!head) {
        const std::size_t before = head_bytes.size();
        const std::string_view got = read(kAll);
        if (got.empty()) throw http::EHttpError(http::kHeadCutShortText);
        head_bytes.append(got);
        head = http::TryParseResponseHead(head_bytes, &head_size, before);
      }
      TAnswer answer{*head, {}};
      const std::string_view first = std::string_view(head_bytes).substr(head_size);
      if (!head->hasBody) {
        carry.assign(first);
      } else if (head->contentLength && *head->contentLength > limit) {
        throw http::EHttpError(http::kTooLargeText);
      } else if (head->chunked) {
        http::TChunkDecoder decoder(limit);
        auto feed = [&](std::string_view input) {
          while (!input.empty() && !decoder.Done()) {
            const http::TChunkDecoder::TStep step = decoder.Feed(input);
            answer.body.append(step.data);
            input.remove_prefix(step.consumed);
          }
          if (!input.empty()) carry.assign(input);
        };
        feed(first);
        while (!decoder.Done()) {
          const std::string_view got = read(kAll);
          if (got.empty()) throw http::EHttpError(http::kCutShortText);
          feed(got);
        }
      } else if (head->contentLength) {
        const std::uint64_t length = *head->contentLength;
        const std::size_t taken =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, first.size()));
        answer.body.assign(first.substr(0, taken));
        carry.assign(first.substr(taken));
        while (answer.body.size() < length) {
          const std::string_view got = read(static_cast<std::size_t>(length - answer.body.size()));
          if (got.empty()) throw http::EHttpError(http::kCutShortText);
          answer.body.append(got);
        }
      } else {
        answer.body.assign(first);
        for (std::string_view got = read(kAll); !got.empty(); got = read(kAll)) {
          answer.body.append(got);
        }
        if (answer.body.size() > limit) throw http::EHttpError(http::kTooLargeText);
        outcome.answers.push_back(std::move(answer));
        return outcome;
      }
      if (answer.body.size() > limit) Fail("stream: a body over the size limit");
      outcome.answers.push_back(std::move(answer));
    }
  } catch (const http::EHttpError& e) {
    outcome.error = e.what();
  }
  return outcome;
}

void CheckStream(std::string_view bytes, std::uint64_t limit, TPieces& pieces) {
  const TStreamOutcome once = ReadStream(bytes, limit, nullptr);
  const TStreamOutcome split = ReadStream(bytes, limit, &pieces);
  if (once.error != split.error) Fail("stream: pieces and one go end differently");
  if (once.answers.size() != split.answers.size()) Fail("stream: pieces and one go disagree");
  for (std::size_t i = 0; i < once.answers.size(); ++i) {
    if (!SameHead(once.answers[i].head, split.answers[i].head) ||
        once.answers[i].body != split.answers[i].body) {
      Fail("stream: pieces and one go read different answers");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint64_t limit = data[0] == 255 ? http::kMaxBodySize : std::uint64_t{data[0]} * 37;
  TPieces pieces(data[1]);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  CheckHead(bytes, pieces);
  CheckStream(bytes, limit, pieces);
  const THeadOutcome head = HeadAtOnce(bytes);
  if (head.head) {
    if (head.head->location) CheckLocation(*head.head->location);
    if (const std::string* length = head.head->Field("Content-Length")) CheckContentLength(*length);
    CheckChunks(bytes.substr(head.size), limit, pieces);
  } else {
    CheckChunks(bytes, limit, pieces);
  }

  // The same bytes as an address and as a Location, up to the first line end: the forms a
  // server or a settings file can hand over.
  const std::string_view first_line = bytes.substr(0, bytes.find('\n'));
  CheckAddress(first_line);
  CheckLocation(std::string(first_line));
  CheckContentLength(first_line);
  return 0;
}
