/*
 * Checks how HTTP/1.0 and 1.1 responses are read: first the head, which also decides how the body
 * is framed, then a chunked body fed to a decoder piece by piece. Heads are parsed either whole,
 * where a missing blank line is an error, or from a growing buffer, where it means that more bytes
 * are needed. Many tests are tables whose rows share one loop, and small helpers turn a thrown
 * EHttpError into text so that errors can be compared like ordinary results. Repeated runs over
 * different splits of the same bytes check that the outcome does not depend on how reads arrive.
 */
#include "platform/http/response_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vornak::http {
namespace {

// Catches EHttpError alone, so an exception of another type escapes and fails the test instead of
// passing for a rejected head.
std::string ErrorOf(std::string_view head) {
  try {
    ParseResponseHead(head);
  } catch (const EHttpError& e) {
    return e.what();
  }
  return "";
}

struct StatusCase {
  std::string_view name;
  std::string_view head;
  int minor;
  int status;
  std::string_view reason;
};

// One blank after the code is the separator and the rest of the line is the reason, byte for byte.
// "404  Gone" with two blanks therefore gives " Gone", and a line that ends right after the code
// gives an empty reason rather than an error.
TEST(ResponseHead, StatusLines) {
  const StatusCase kCases[] = {
      {"1.0 with reason", "HTTP/1.0 200 OK\r\n\r\n", 0, 200, "OK"},
      {"1.1 with reason", "HTTP/1.1 404 Not Found\r\n\r\n", 1, 404, "Not Found"},
      {"reason keeps inner blanks", "HTTP/1.1 500 Internal  Server Error\r\n\r\n", 1, 500,
       "Internal  Server Error"},
      {"only one blank is dropped", "HTTP/1.0 404  Gone\r\n\r\n", 0, 404, " Gone"},
      {"no reason", "HTTP/1.1 204\r\n\r\n", 1, 204, ""},
      {"empty reason after blank", "HTTP/1.1 302 \r\n\r\n", 1, 302, ""},
      {"bare LF line ends", "HTTP/1.0 301 Moved\n\n", 0, 301, "Moved"},
      {"reason with high bytes", "HTTP/1.0 403 \xEA\xB8\x88\xEC\xA7\x80\r\n\r\n", 0, 403,
       "\xEA\xB8\x88\xEC\xA7\x80"},
  };
  for (const StatusCase& c : kCases) {
    // The rows share the same expectation lines, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    const TResponseHead head = ParseResponseHead(c.head);
    EXPECT_EQ(head.minorVersion, c.minor);
    EXPECT_EQ(head.status, c.status);
    EXPECT_EQ(head.reason, c.reason);
  }
}

// The status line and field names are read strictly: a blank before the colon is an error and is
// not trimmed, although blanks around a field's value are. The last row ends after a complete
// field line; ParseResponseHead rejects it, while TryParseResponseHead would ask for more bytes.
TEST(ResponseHead, InvalidHeadsAreRejected) {
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"HTTP/2.0", "HTTP/2.0 200 OK\r\n\r\n"},
      {"HTTP/1.2", "HTTP/1.2 200 OK\r\n\r\n"},
      {"lower case protocol", "http/1.1 200 OK\r\n\r\n"},
      {"HTTP/0.9 style body", "<html>hello</html>\r\n\r\n"},
      {"two-digit status", "HTTP/1.1 20 OK\r\n\r\n"},
      {"four-digit status", "HTTP/1.1 2000 OK\r\n\r\n"},
      {"letters in status", "HTTP/1.1 2x0 OK\r\n\r\n"},
      {"two blanks before code", "HTTP/1.1  200 OK\r\n\r\n"},
      {"tab after version", "HTTP/1.1\t200 OK\r\n\r\n"},
      {"empty status line", "\r\n\r\n"},
      {"field without colon", "HTTP/1.0 200 OK\r\nNoColonHere\r\n\r\n"},
      {"empty field name", "HTTP/1.0 200 OK\r\n: value\r\n\r\n"},
      {"blank before colon", "HTTP/1.0 200 OK\r\nContent-Length : 5\r\n\r\n"},
      {"fold with no field before it", "HTTP/1.0 200 OK\r\n continued\r\n\r\n"},
      {"head without its blank line", "HTTP/1.0 200 OK\r\nServer: x\r\n"},
  };
  for (const auto& [name, head] : kCases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf(head), "Invalid response");
  }
}

// A line that starts with a blank or tab continues the field before it. Its outer blanks are
// dropped and one space joins the pieces, whatever the original spacing was. For a repeated
// Location the first value wins.
TEST(ResponseHead, FieldNamesIgnoreCaseAndFoldedLinesJoin) {
  const TResponseHead head = ParseResponseHead(
      "HTTP/1.1 200 OK\r\n"
      "x-custom:   first part  \r\n"
      "   second part\r\n"
      "\tthird\r\n"
      "LOCATION: /next\r\n"
      "location: /ignored\r\n"
      "Server:\r\n"
      "\r\n");
  // An ASSERT rather than an EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(head.Field("X-Custom"), nullptr);
  EXPECT_EQ(*head.Field("X-CUSTOM"), "first part second part third");
  EXPECT_EQ(head.location, "/next");
  ASSERT_NE(head.Field("server"), nullptr);
  // A field sent without a value is still present: it gives a pointer to an empty string, while a
  // field that was not sent gives null.
  EXPECT_EQ(*head.Field("server"), "");
  EXPECT_EQ(head.Field("Missing"), nullptr);
  // Four entries: x-custom with its two folded lines counts once, both Location lines are kept
  // although only the first sets location, and Server counts despite its empty value.
  EXPECT_EQ(head.fields.size(), 4u);
}

// A value of nothing but blanks leaves location unset, so code that follows redirects must test
// location and not rely on the 302 status alone.
TEST(ResponseHead, EmptyLocationIsNoRelocation) {
  EXPECT_FALSE(ParseResponseHead("HTTP/1.0 302 Found\r\nLocation:   \r\n\r\n").location);
}

// Rows are filled by position and stop at the last member that differs from its default, so
// reordering the members would silently change what the rows mean.
struct FramingCase {
  std::string_view name;
  std::string_view fields;  // between the status line and the blank line
  std::string_view status = "200 OK";
  // No value means that no length is in force, even if the head carried a Content-Length, as in
  // the rows where Transfer-Encoding overrides it.
  std::optional<std::uint64_t> length;
  bool chunked = false;
  bool closeDelimited = false;
  bool hasBody = true;
};

// Transfer-Encoding takes precedence over Content-Length: with chunked as the last coding the body
// is chunked, with another coding it runs until the connection closes. Without either field it
// also runs until close. Statuses 1xx, 204 and 304 have no body whatever the fields say, yet the
// 304 row still reports its length of 10. A length too big for 64 bits becomes UINT64_MAX, since
// wrapping would turn it into a plausible small number.
TEST(ResponseHead, BodyFraming) {
  const FramingCase kCases[] = {
      {"plain length", "Content-Length: 42\r\n", "200 OK", 42},
      {"zero length", "Content-Length: 0\r\n", "200 OK", 0},
      {"leading zeros", "Content-Length: 0007\r\n", "200 OK", 7},
      {"blanks around the value", "Content-Length: \t 12 \r\n", "200 OK", 12},
      {"equal duplicates", "Content-Length: 5\r\ncontent-length: 5\r\n", "200 OK", 5},
      {"equal by value", "Content-Length: 5\r\nContent-Length: 005\r\n", "200 OK", 5},
      {"beyond 64 bits saturates", "Content-Length: 99999999999999999999999\r\n", "200 OK",
       UINT64_MAX},
      {"no length: until close", "", "200 OK", std::nullopt, false, true},
      {"chunked", "Transfer-Encoding: chunked\r\n", "200 OK", std::nullopt, true},
      {"chunked in any case", "transfer-encoding: CHUNKED\r\n", "200 OK", std::nullopt, true},
      {"chunked wins over length", "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n", "200 OK",
       std::nullopt, true},
      {"chunked last of a list", "Transfer-Encoding: gzip, chunked\r\n", "200 OK", std::nullopt,
       true},
      {"chunked split over fields", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n",
       "200 OK", std::nullopt, true},
      {"other coding: until close", "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n", "200 OK",
       std::nullopt, false, true},
      {"content coding is left alone", "Content-Encoding: gzip\r\nContent-Length: 3\r\n", "200 OK",
       3},
      {"204 has no body", "", "204 No Content", std::nullopt, false, false, false},
      {"304 has no body", "Content-Length: 10\r\n", "304 Not Modified", 10, false, false, false},
      {"1xx has no body", "", "100 Continue", std::nullopt, false, false, false},
  };
  for (const FramingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The fields text brings its own line ends, so the final CR LF is the blank line that closes
    // the head, also when there are no fields.
    const TResponseHead head = ParseResponseHead("HTTP/1.1 " + std::string(c.status) + "\r\n" +
                                                 std::string(c.fields) + "\r\n");
    EXPECT_EQ(head.contentLength, c.length);
    EXPECT_EQ(head.chunked, c.chunked);
    EXPECT_EQ(head.closeDelimited, c.closeDelimited);
    EXPECT_EQ(head.hasBody, c.hasBody);
  }
}

// Only plain ASCII digits count as a length. An empty value is an error and not zero, and the list
// "5,5" is refused even though two separate fields that both say 5 are accepted.
TEST(ResponseHead, BadContentLengthsAreInvalid) {
  const std::string_view kValues[] = {"",    "-1",  "+5",  "5 5", "0x10",
                                      "1e3", "5,5", "5;x", "12a", "\xD9\xA3" /* Arabic-Indic 3 */};
  for (std::string_view value : kValues) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ErrorOf("HTTP/1.0 200 OK\r\nContent-Length: " + std::string(value) + "\r\n\r\n"),
              "Invalid response");
  }
  // Duplicates are compared as numbers: 5 and 005 agree, but 5 and 6 leave the end of the body
  // ambiguous, so the head is refused.
  EXPECT_EQ(ErrorOf("HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n"),
            "Invalid response");
}

// The result is the offset just past the blank line, which is where the body starts: 15 bytes of
// status line plus two CR LF pairs give 19. The two line ends may differ in style, but each needs
// its LF, so a lone CR ends nothing.
TEST(ResponseHead, FindHeadEndAcrossLineEndings) {
  const std::pair<std::string_view, std::size_t> kCases[] = {
      {"HTTP/1.0 200 OK\r\n\r\nbody", 19},
      {"HTTP/1.0 200 OK\n\nbody", 17},
      {"HTTP/1.0 200 OK\r\n\nbody", 18},
      {"HTTP/1.0 200 OK\nA: b\r\n\r\n", 24},
      {"HTTP/1.0 200 OK\r\nA: b\r\n", std::string_view::npos},
      {"HTTP/1.0 200 OK\r\n\r", std::string_view::npos},
      {"HTTP/1.0 200 OK\r\r\n", std::string_view::npos},
  };
  for (const auto& [bytes, end] : kCases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(FindHeadEnd(bytes), end);
  }
  // Resuming the search finds an end whose first LF was searched before.
  const std::string_view split = "HTTP/1.0 200 OK\r\nA: b\r\n\r\n";
  // Offset 23 is the CR of the blank line, and the LF that ends the field line sits at 22. A
  // resumed search must take that earlier byte into account or it would miss the end at 25.
  EXPECT_EQ(FindHeadEnd(split, 23), split.size());
}

TEST(ResponseHead, TryParseWaitsThenParses) {
  const std::string full = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc";
  for (std::size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    std::size_t head_size = 0;
    const std::optional<TResponseHead> head = TryParseResponseHead(full.substr(0, n), &head_size);
    EXPECT_EQ(head.has_value(), n >= 38);
    if (head) {
      EXPECT_EQ(head_size, 38u);
    }
  }
}

// The opening bytes are checked as soon as they arrive, so a peer that speaks another protocol is
// refused without waiting for a blank line. "HTTP/1." can still become a valid version and
// therefore has to wait.
TEST(ResponseHead, GarbageIsRejectedBeforeTheHeadEnds) {
  EXPECT_THROW(TryParseResponseHead("SSH-2.0-OpenSSH"), EHttpError);
  EXPECT_THROW(TryParseResponseHead("HTTP/1.2"), EHttpError);
  EXPECT_THROW(TryParseResponseHead("<"), EHttpError);
  EXPECT_FALSE(TryParseResponseHead("HTTP/1."));
  EXPECT_FALSE(TryParseResponseHead(""));
}

TEST(ResponseHead, HeadBlockLimitIs64KiB) {
  const std::string start = "HTTP/1.0 200 OK\r\nX: ";
  // Exactly at the limit, blank line included: accepted.
  std::string fits = start + std::string(kMaxHeadSize - start.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(fits.size(), kMaxHeadSize);
  EXPECT_NO_THROW(ParseResponseHead(fits));
  EXPECT_TRUE(TryParseResponseHead(fits));
  // One byte more: rejected, whether the end is there or not.
  std::string over = start + std::string(kMaxHeadSize - start.size() - 3, 'a') + "\r\n\r\n";
  EXPECT_THROW(TryParseResponseHead(over), EHttpError);
  // These 65536 bytes end in CR LF CR. The limit is used up and the last LF is still to come, so
  // no acceptable head can result.
  EXPECT_THROW(TryParseResponseHead(over.substr(0, kMaxHeadSize)), EHttpError);
  // With one byte less there is still room for a head that ends exactly at the limit, so the
  // answer is to wait.
  EXPECT_FALSE(TryParseResponseHead(over.substr(0, kMaxHeadSize - 1)));
}

// What TryParseResponseHead makes of the bytes: "more", the head's size, status and field count,
// or the error text.
std::string TryOutcome(std::string_view bytes, std::size_t from = 0) {
  try {
    std::size_t head_size = 0;
    // The offset only tells where the search for the end resumes; the bytes passed must still
    // start at the beginning of the head.
    const std::optional<TResponseHead> head = TryParseResponseHead(bytes, &head_size, from);
    if (!head) return "more";
    return "head " + std::to_string(head_size) + ", status " + std::to_string(head->status) +
           ", fields " + std::to_string(head->fields.size());
  } catch (const EHttpError& e) {
    return e.what();
  }
}

// Imitates a caller that keeps its buffer between reads and passes the count already searched. If
// the first part is already decided, be it a head or an error, that must equal the outcome for the
// whole input.
TEST(ResponseHead, ResumedSearchGivesTheSameOutcomeAsOneGo) {
  const std::string start = "HTTP/1.0 200 OK\r\nX: ";
  // The table holds views, so these two long strings must outlive it.
  const std::string fits = start + std::string(kMaxHeadSize - start.size() - 4, 'a') + "\r\n\r\n";
  const std::string over = start + std::string(kMaxHeadSize - start.size() - 3, 'a') + "\r\n\r\n";
  const std::pair<std::string_view, std::string_view> kCases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", "head 38, status 200, fields 1"},
      {"HTTP/1.0 301 Moved\nLocation: /x\n\nbody", "head 33, status 301, fields 1"},
      {"HTTP/1.0 204 No Content\r\n\nX", "head 26, status 204, fields 0"},
      {"HTTP/1.0 200 OK\r\nA: b\r\n", "more"},
      {"HTTP/1.0 200 OK\r\nno colon\r\n\r\n", "Invalid response"},
      {"HTTP/1.2 200 OK\r\n\r\n", "Invalid response"},
      {fits, "head 65536, status 200, fields 1"},
      {over, "Invalid response"},
  };
  for (const auto& [bytes, whole] : kCases) {
    SCOPED_TRACE(bytes.substr(0, 40));
    // Fixes the outcome in one go first; without it the comparisons over the splits would have
    // nothing to agree with.
    ASSERT_EQ(TryOutcome(bytes), whole);
    // Split in two reads: every split of a short input; near the start and the end of a long one.
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
      // Inputs under 80 bytes are never skipped here. For the 65537-byte one, splits 0 to 39 and
      // 65498 to 65537 remain, which cover both edges without rescanning 64 KiB for each offset
      // between them.
      if (split >= 40 && bytes.size() - split >= 40) continue;
      SCOPED_TRACE(split);
      const std::string first = TryOutcome(bytes.substr(0, split));
      if (first == "more") {
        EXPECT_EQ(TryOutcome(bytes, split), whole);
      } else {
        EXPECT_EQ(first, whole);
      }
    }
  }
}

// Feeds the input to a decoder in pieces of `piece` bytes and returns the decoded body, or the
// error text.
std::string Decode(std::string_view input, std::size_t piece, std::uint64_t limit = kMaxBodySize,
                   std::size_t* left_over = nullptr) {
  TChunkDecoder decoder(limit);
  std::string body;
  try {
    std::size_t at = 0;
    while (at < input.size() && !decoder.Done()) {
      std::string_view part = input.substr(at, piece);
      // A call may stop before the end of the piece, for instance where a chunk's data ends, so
      // the rest is fed again until the piece is used up or the body is complete.
      while (!part.empty() && !decoder.Done()) {
        const TChunkDecoder::TStep step = decoder.Feed(part);
        // Both loops advance only by the consumed count, so a call that took nothing would make no
        // progress.
        EXPECT_GT(step.consumed, 0u);
        body.append(step.data);
        part.remove_prefix(step.consumed);
        at += step.consumed;
      }
    }
    // Bytes after the end of the body are not the decoder's, and the count shows that it left them
    // alone.
    if (left_over != nullptr) *left_over = input.size() - at;
  } catch (const EHttpError& e) {
    return std::string("error: ") + e.what();
  }
  // The marker keeps a body cut short apart from a complete one with the same bytes. An error
  // discards the data decoded so far.
  return decoder.Done() ? body : body + "<unfinished>";
}

struct ChunkCase {
  std::string_view name;
  std::string_view input;
  std::string_view expected;
};

// Sizes are bare hex digits, optionally followed by blanks and an extension. The size alone
// decides where data ends, so CR LF inside a chunk is kept, and in "2\r\nabc" the "c" stands where
// a line end must be. Hex 10000000000000000 is 2 to the 64th: wrapped to 64 bits it would be 0 and
// pass for the last chunk, so it has to be refused as too large.
TEST(ChunkDecoder, Table) {
  const ChunkCase kCases[] = {
      {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"two chunks", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", "abcde"},
      {"empty body", "0\r\n\r\n", ""},
      {"upper-case hex", "A\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
      {"lower-case hex", "a\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
      {"leading zeros", "0003\r\nabc\r\n000\r\n\r\n", "abc"},
      {"extension", "3;name=value\r\nabc\r\n0;last\r\n\r\n", "abc"},
      {"blanks before extension", "3 \t;x\r\nabc\r\n0\r\n\r\n", "abc"},
      {"trailing blanks", "3  \r\nabc\r\n0\r\n\r\n", "abc"},
      {"bare LF framing", "3\nabc\n0\n\n", "abc"},
      {"trailers skipped", "3\r\nabc\r\n0\r\nExpires: never\r\nX-Sum: 1\r\n\r\n", "abc"},
      {"CR LF inside data kept", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n"},
      {"no digits", ";x\r\nabc\r\n0\r\n\r\n", "error: Invalid response"},
      {"empty size line", "\r\nabc\r\n0\r\n\r\n", "error: Invalid response"},
      {"not hex", "g\r\nabc\r\n0\r\n\r\n", "error: Invalid response"},
      {"sign", "+3\r\nabc\r\n0\r\n\r\n", "error: Invalid response"},
      {"hex prefix", "0x3\r\nabc\r\n0\r\n\r\n", "error: Invalid response"},
      {"blank before digits", " 3\r\nabc\r\n0\r\n\r\n", "error: Invalid response"},
      {"junk after digits", "3 x\r\nabc\r\n0\r\n\r\n", "error: Invalid response"},
      {"data longer than size", "2\r\nabc\r\n0\r\n\r\n", "error: Invalid response"},
      {"CR without LF after data", "3\r\nabc\rX0\r\n\r\n", "error: Invalid response"},
      {"overflow of 64 bits", "10000000000000000\r\n", "error: Response too large"},
      {"many digits", "FFFFFFFFFFFFFFFFFFFFFFFF\r\n", "error: Response too large"},
      {"just over 2 GiB", "80000001\r\n", "error: Response too large"},
      {"unfinished", "5\r\nhel", "hel<unfinished>"},
      {"unfinished trailer", "0\r\nX: y\r\n", "<unfinished>"},
  };
  for (const ChunkCase& c : kCases) {
    // Pieces of one byte split the input at each possible place, inside size lines and between CR
    // and LF, so the decoder has to carry its state across calls.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, c.input.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(Decode(c.input, piece == 0 ? 1 : piece), c.expected);
    }
  }
}

TEST(ChunkDecoder, StopsAtTheEndAndCountsTheBody) {
  std::size_t left = 0;
  // The piece of 64 bytes holds the whole input, so it is the decoder that must stop at the final
  // blank line and leave "extra".
  EXPECT_EQ(Decode("3\r\nabc\r\n0\r\n\r\nextra", 64, kMaxBodySize, &left), "abc");
  EXPECT_EQ(left, 5u);
  // BodySize counts the chunks declared so far, the one still arriving included.
  TChunkDecoder decoder;
  std::string_view input = "3\r\nabc\r\n9\r\nd";
  while (!input.empty()) input.remove_prefix(decoder.Feed(input).consumed);
  // 3 + 9 = 12, although only four bytes of data have arrived.
  EXPECT_EQ(decoder.BodySize(), 12u);
  EXPECT_FALSE(decoder.Done());
}

// The limit applies to the sum of the chunk sizes: 3 + 2 reaches 5 and passes, 3 + 3 makes 6 and
// fails.
TEST(ChunkDecoder, ExactlyAtTheLimitIsAccepted) {
  EXPECT_EQ(Decode("3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 4, 5), "abcde");
  EXPECT_EQ(Decode("3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n", 4, 5), "error: Response too large");
  // 2 GiB itself is still allowed.
  TChunkDecoder decoder;
  // The size line is enough for this check, since a chunk is judged by its declared size before
  // its data arrives.
  EXPECT_NO_THROW(decoder.Feed("80000000\r\n"));
}

// Size lines and trailers add nothing to the body, so the body limit cannot stop them and they
// need a bound of their own. The trailer lines are only 19 bytes each, which shows that the bound
// covers the trailer as a whole and not single lines.
TEST(ChunkDecoder, EndlessSizeLineOrTrailerIsInvalid) {
  const std::string long_extension = "1;" + std::string(kMaxHeadSize, 'x');
  EXPECT_EQ(Decode(long_extension, 4096), "error: Invalid response");
  std::string endless_trailer = "0\r\n";
  while (endless_trailer.size() < kMaxHeadSize + 100) endless_trailer += "X-Pad: 0123456789\r\n";
  EXPECT_EQ(Decode(endless_trailer, 4096), "error: Invalid response");
}

// The data is a view into the caller's input, so that buffer must stay alive and unchanged until
// the data has been used.
TEST(ChunkDecoder, DataIsHandedBackWithoutCopying) {
  const std::string input = "6\r\nabcdef\r\n0\r\n\r\n";
  TChunkDecoder decoder;
  const TChunkDecoder::TStep step = decoder.Feed(input);
  EXPECT_EQ(step.data, "abcdef");
  EXPECT_EQ(step.data.data(), input.data() + 3);
  // The size line's 3 bytes plus 6 of data; the CR LF after the data is left for the next call.
  EXPECT_EQ(step.consumed, 9u);
}

}  // namespace
}  // namespace vornak::http
