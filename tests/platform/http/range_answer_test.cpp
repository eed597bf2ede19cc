// Asking for the rest of a cut body and reading the answer's head: tables of heads as servers
// send them.
#include "platform/http/range_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vornak::http {
namespace {

// Takes a status line and fields joined by CRLF, with none after the last: the two CRLFs added
// here end that last line and then the head itself. A table entry that ended in CRLF would close
// its head one line early.
TResponseHead Head(std::string_view statusAndFields) {
  return ParseResponseHead(std::string(statusAndFields) + "\r\n\r\n");
}

// The accepted values keep first <= last < complete. Positions count from zero, so "100-199" needs
// a total of at least 200 and "100-199/199" fails. The largest total that fits 64 bits passes,
// with a last position one below it, while a longer number is refused rather than wrapped. The
// unit's case does not matter, but the single space and bare digits do.
TEST(ParseContentRange, OneRangeOfBytes) {
  const struct {
    std::string_view value;
    std::optional<TContentRange> expected;
  } kCases[] = {
      {"bytes 100-199/200", TContentRange{100, 199, 200}},
      {"bytes 0-0/1", TContentRange{0, 0, 1}},
      {"BYTES 5-9/*", TContentRange{5, 9, std::nullopt}},
      {"bytes 0-18446744073709551614/18446744073709551615",
       TContentRange{0, 18446744073709551614u, 18446744073709551615u}},
      {"bytes */200", std::nullopt},  // an unsatisfied range's form
      {"bytes 100-199/199", std::nullopt},
      {"bytes 200-100/300", std::nullopt},
      {"bytes 100-/200", std::nullopt},
      {"bytes -199/200", std::nullopt},
      {"bytes 1-2/", std::nullopt},
      {"bytes 1-2", std::nullopt},
      {"bytes  1-2/3", std::nullopt},
      {"bytes 1 -2/3", std::nullopt},
      {"bytes=1-2/3", std::nullopt},
      {"items 1-2/3", std::nullopt},
      {"bytes 0-1/99999999999999999999", std::nullopt},
      {"bytes +1-2/3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    const std::optional<TContentRange> got = ParseContentRange(c.value);
    // An assertion rather than an expectation, because the lines below dereference both optionals
    // and must not run when only one of them holds a range.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value;
    if (!got) continue;
    EXPECT_EQ(got->first, c.expected->first) << c.value;
    EXPECT_EQ(got->last, c.expected->last) << c.value;
    EXPECT_EQ(got->complete, c.expected->complete) << c.value;
  }
}

// A tag counts only when it is quoted, not marked weak by W/ and free of control characters;
// otherwise the date is used, and without a date the result is empty. The quotes stay part of the
// result, so an empty tag gives two quote characters, which differs from having no validator.
// Field order and the case of field names do not matter.
TEST(RangeValidator, AStrongTagElseTheDate) {
  const struct {
    std::string_view head;
    std::string_view expected;
  } kCases[] = {
      {"HTTP/1.1 200 OK\r\nETag: \"5f-3a\"\r\nLast-Modified: Sat, 02 Jan 2027 10:00:00 GMT",
       "\"5f-3a\""},
      {"HTTP/1.1 200 OK\r\nLast-Modified: Sat, 02 Jan 2027 10:00:00 GMT\r\netag: W/\"5f\"",
       "Sat, 02 Jan 2027 10:00:00 GMT"},
      {"HTTP/1.1 200 OK\r\nETag: 5f-3a\r\nLast-Modified: Sat, 02 Jan 2027 10:00:00 GMT",
       "Sat, 02 Jan 2027 10:00:00 GMT"},  // not quoted: no entity tag
      {"HTTP/1.1 200 OK\r\nETag: W/\"5f\"", ""},
      {"HTTP/1.1 200 OK\r\nETag: \"\"", "\"\""},
      {"HTTP/1.1 200 OK\r\nETag: \"a\x01\"", ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RangeValidator(Head(c.head)), c.expected) << c.head;
  }
}

// The offset is the number of bytes already kept: with 1048576 kept, positions 0 to 1048575 are
// there and 1048576 is the next one wanted. The range is left open at the end. If-Range makes a
// server whose copy has changed send the whole of it instead of a part that would not fit. Both
// fields end in CRLF, so they can go straight into a request's head.
TEST(RangeRequestFields, TheRestWhileTheCopyIsTheSame) {
  EXPECT_EQ(RangeRequestFields(1048576, "\"5f-3a\""),
            "Range: bytes=1048576-\r\nIf-Range: \"5f-3a\"\r\n");
  EXPECT_EQ(RangeRequestFields(7, "Sat, 02 Jan 2027 10:00:00 GMT"),
            "Range: bytes=7-\r\nIf-Range: Sat, 02 Jan 2027 10:00:00 GMT\r\n");
}

// A 206 is appended only if its range starts at the kept count, reaches the last byte and names
// the expected total. A Content-Length, when sent, must equal the range's size: 999 - 400 + 1 =
// 600, so 500 is refused. A 200 means starting over with the whole body, even when its length
// differs from the expected one.
TEST(ReadRangeAnswer, AppendsOnlyWhatFitsTheKeptBytes) {
  constexpr std::string_view kTag = "\"5f-3a\"";
  constexpr std::string_view kDate = "Sat, 02 Jan 2027 10:00:00 GMT";
  const struct {
    std::string_view name;
    std::string_view head;
    // The validator's kind picks the field it is compared with: a date is held against
    // Last-Modified, so a differing ETag beside it does no harm. An answer that leaves the field
    // out is still accepted.
    std::string_view validator;
    TRangeAnswer expected;
  } kCases[] = {
      {"the rest", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000", kTag,
       TRangeAnswer::Append},
      {"the rest with its length and tag",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\n"
       "Content-Length: 600\r\nETag: \"5f-3a\"",
       kTag, TRangeAnswer::Append},
      {"the rest by date",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\n"
       "Last-Modified: Sat, 02 Jan 2027 10:00:00 GMT\r\nETag: \"other\"",
       kDate, TRangeAnswer::Append},
      {"ranges ignored: the whole file", "HTTP/1.1 200 OK\r\nContent-Length: 1000", kTag,
       TRangeAnswer::Whole},
      {"the copy changed: the whole new file",
       "HTTP/1.1 200 OK\r\nContent-Length: 1200\r\nETag: \"60-01\"", kTag, TRangeAnswer::Whole},
      {"another start", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/1000", kTag,
       TRangeAnswer::Refused},
      {"short of the end", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-899/1000",
       kTag, TRangeAnswer::Refused},
      {"another total", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-1199/1200", kTag,
       TRangeAnswer::Refused},
      {"no total", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/*", kTag,
       TRangeAnswer::Refused},
      {"a length that disagrees",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\n"
       "Content-Length: 500",
       kTag, TRangeAnswer::Refused},
      {"another tag",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\nETag: \"60-01\"", kTag,
       TRangeAnswer::Refused},
      {"another date",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\n"
       "Last-Modified: Sun, 03 Jan 2027 10:00:00 GMT",
       kDate, TRangeAnswer::Refused},
      {"no Content-Range (several ranges, say)",
       "HTTP/1.1 206 Partial Content\r\nContent-Type: multipart/byteranges; boundary=x", kTag,
       TRangeAnswer::Refused},
      {"a malformed Content-Range", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999",
       kTag, TRangeAnswer::Refused},
      {"another success", "HTTP/1.1 203 Non-Authoritative Information", kTag,
       TRangeAnswer::Refused},
  };
  for (const auto& c : kCases) {
    // 400 bytes are kept of an expected 1000, so the one range that fits is 400-999/1000.
    EXPECT_EQ(ReadRangeAnswer(Head(c.head), 400, 1000, c.validator), c.expected) << c.name;
  }
  // Nothing is left to ask for once the kept bytes are the whole length.
  EXPECT_EQ(ReadRangeAnswer(Head("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/10"), 10,
                            10, kTag),
            TRangeAnswer::Refused);
}

}  // namespace
}  // namespace vornak::http
