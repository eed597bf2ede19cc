// The list's copy in the add-on folder: its file form, the conditional request made from it, and
// a pass's list fetch against a scripted server that answers 304, a new list, or no validator.
#include "app/list_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include "tests/support/scratch_files.h"
#include "tests/support/scripted_server.h"

namespace vornak {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

std::string Text(const http::TBodyBuffer& body) {
  std::string out;
  for (const std::span<const char> piece : body.RemainingPieces()) {
    out.append(piece.data(), piece.size());
  }
  return out;
}

std::optional<std::string> Read(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ListCopy, FileFormReadsBackAndRejectsOtherText) {
  const TListCopy copies[] = {
      {"\"5f1-abc\"", "Tue, 15 Dec 2026 10:00:00 GMT", "<Files>\r\n\n\0x</Files>"},
      {"W/\"x\"", "", ""},
      {"", "Tue, 15 Dec 2026 10:00:00 GMT", "\xEF\xBB\xBF<Files/>"},
  };
  for (const TListCopy& copy : copies) {
    SCOPED_TRACE(copy.etag + "|" + copy.lastModified);
    EXPECT_EQ(ParseListCopy(ListCopyText(copy)), copy);
  }
  const std::string_view rejected[] = {
      "",
      "<Files/>",
      "vornakupd list copy 2\nETag: x\nLast-Modified: y\n\n<Files/>",
      "vornakupd list copy 1\nETag: \nLast-Modified: \n\n<Files/>",  // no validator
      "vornakupd list copy 1\nETag: x\n\n<Files/>",
      "vornakupd list copy 1\nETag: x\nLast-Modified: y\nz\n<Files/>",
      "vornakupd list copy 1\nETag: x\nLast-Modified: y",
  };
  for (const std::string_view text : rejected) {
    EXPECT_EQ(ParseListCopy(text), std::nullopt) << text;
  }
}

TEST(ListCopy, ConditionalFieldsLeaveOutWhatWouldChangeTheFraming) {
  EXPECT_EQ(ConditionalFields({"\"a\"", "Tue, 15 Dec 2026 10:00:00 GMT", ""}),
            "If-None-Match: \"a\"\r\nIf-Modified-Since: Tue, 15 Dec 2026 10:00:00 GMT\r\n");
  EXPECT_EQ(ConditionalFields({"\"a\"", "", ""}), "If-None-Match: \"a\"\r\n");
  EXPECT_EQ(ConditionalFields({"\"a\"\r\nX-Evil: 1", "Tue", ""}), "If-Modified-Since: Tue\r\n");
  EXPECT_EQ(ConditionalFields({"", std::string("T\0ue", 4), ""}), "");
}

class ListFetch : public ::testing::Test {
 protected:
  ListFetch() {
    FClient.SetStallLimit(10s);
    FClient.SetRetryPauses({});
  }
  // One pass's list fetch, the list then taken by the pass.
  std::string Fetch() {
    std::string text = Text(FFetch.Fetch(FClient, FServer.Url("/list.xml")));
    FFetch.Accepted();
    return text;
  }

  test::TScriptedServer FServer;
  http::THttpCli FClient;
  test::TScratchDir FDir;
  std::string FCopy = FDir / kListCopyName;
  TListFetch FFetch{FCopy};
};

// The head fields of a list last modified well before the response was sent.
const std::string kDate = "Date: Tue, 15 Dec 2026 10:00:05 GMT\r\n";
const std::string kSettled = "Last-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n";

TEST(ListCopy, HttpDates) {
  EXPECT_EQ(ParseHttpDate("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Tue, 29 Feb 2028 23:59:59 GMT"), 1835481599);
  const std::string_view rejected[] = {
      "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
      "Sun, 06 Nov 1994 08:49:37 UTC",  "Sun, 31 Nov 1994 08:49:37 GMT",
      "Sun, 06 Xyz 1994 08:49:37 GMT",  "Sun, 06 Nov 1994 24:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:3x GMT",  "",
  };
  for (const std::string_view text : rejected) {
    EXPECT_EQ(ParseHttpDate(text), std::nullopt) << text;
  }
}

TEST_F(ListFetch, UnchangedListIsTakenFromTheCopyOnNotModified) {
  FServer.Add(test::SendAndClose(
      test::LengthResponse("200 OK", "<Files>one</Files>", "ETag: \"v1\"\r\n" + kSettled + kDate)));
  FServer.Add(test::SendAndClose("HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n"));
  FServer.Add(test::SendAndClose(test::LengthResponse(
      "200 OK", "<Files>two</Files>",
      "ETag: \"v2\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:01 GMT\r\n" + kDate)));
  // Modified within two seconds of being sent: its validators may not stand.
  FServer.Add(test::SendAndClose(test::LengthResponse(
      "200 OK", "<Files>three</Files>",
      "ETag: \"v3\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:04 GMT\r\n" + kDate)));

  // The first pass has no copy: a plain request, and the copy is written.
  EXPECT_EQ(Fetch(), "<Files>one</Files>");
  EXPECT_EQ(Read(FCopy),
            ListCopyText({"\"v1\"", "Tue, 15 Dec 2026 10:00:00 GMT", "<Files>one</Files>"}));
  // The second asks conditionally and takes the copy.
  EXPECT_EQ(Fetch(), "<Files>one</Files>");
  // A changed list replaces the copy; one whose validators may not stand removes it.
  EXPECT_EQ(Fetch(), "<Files>two</Files>");
  EXPECT_EQ(Read(FCopy),
            ListCopyText({"\"v2\"", "Tue, 15 Dec 2026 10:00:01 GMT", "<Files>two</Files>"}));
  EXPECT_EQ(Fetch(), "<Files>three</Files>");
  EXPECT_FALSE(stdfs::exists(FCopy));

  const std::vector<std::string> requests = FServer.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].find("If-"), std::string::npos);
  const std::string first =
      "If-None-Match: \"v1\"\r\nIf-Modified-Since: Tue, 15 Dec 2026 10:00:00 GMT\r\n\r\n";
  EXPECT_TRUE(requests[1].ends_with(first)) << requests[1];
  EXPECT_TRUE(requests[2].ends_with(first)) << requests[2];
  EXPECT_TRUE(requests[3].ends_with(
      "If-None-Match: \"v2\"\r\nIf-Modified-Since: Tue, 15 Dec 2026 10:00:01 GMT\r\n\r\n"))
      << requests[3];
}

TEST_F(ListFetch, ListThatThePassDoesNotTakeIsNotKept) {
  FServer.Add(test::SendAndClose(
      test::LengthResponse("200 OK", "<Files>one</Files>", "ETag: \"v1\"\r\n" + kSettled + kDate)));
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "<Files>one</Files>")));
  // Fetched, but never taken (a bad signature, XML that does not load): no copy.
  EXPECT_EQ(Text(FFetch.Fetch(FClient, FServer.Url("/list.xml"))), "<Files>one</Files>");
  EXPECT_FALSE(stdfs::exists(FCopy));
  EXPECT_EQ(Fetch(), "<Files>one</Files>");
  EXPECT_FALSE(stdfs::exists(FCopy));
  EXPECT_EQ(FServer.Requests()[1].find("If-"), std::string::npos);
}

TEST_F(ListFetch, ACopyThePassCannotTakeIsDroppedAndTheListAskedForWhole) {
  // A kept copy damaged on disk (its validators still those of the server's list).
  const std::string damaged =
      ListCopyText({"\"v1\"", "Tue, 15 Dec 2026 10:00:00 GMT", "<Files>one</Files>x"});
  {
    std::ofstream out(FCopy, std::ios::binary);
    out << damaged;
  }
  FServer.Add(test::SendAndClose("HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n"));
  FServer.Add(test::SendAndClose(
      test::LengthResponse("200 OK", "<Files>one</Files>", "ETag: \"v1\"\r\n" + kSettled + kDate)));

  EXPECT_EQ(Text(FFetch.Fetch(FClient, FServer.Url("/list.xml"))), "<Files>one</Files>x");
  EXPECT_TRUE(FFetch.DropKept()) << "the bytes were the copy's";
  EXPECT_FALSE(stdfs::exists(FCopy));
  EXPECT_EQ(Text(FFetch.Fetch(FClient, FServer.Url("/list.xml"))), "<Files>one</Files>");
  EXPECT_FALSE(FFetch.DropKept()) << "the bytes were the server's";
  FFetch.Accepted();
  EXPECT_EQ(Read(FCopy),
            ListCopyText({"\"v1\"", "Tue, 15 Dec 2026 10:00:00 GMT", "<Files>one</Files>"}));

  const std::vector<std::string> requests = FServer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].find("If-None-Match"), std::string::npos);
  EXPECT_EQ(requests[1].find("If-"), std::string::npos) << requests[1];
}

TEST_F(ListFetch, TheNextFetchAsksWithoutAConditionEvenWhenTheCopyCannotBeRemoved) {
  const std::string copy =
      ListCopyText({"\"v1\"", "Tue, 15 Dec 2026 10:00:00 GMT", "<Files>one</Files>"});
  {
    std::ofstream out(FCopy, std::ios::binary);
    out << copy;
  }
  FServer.Add(test::SendAndClose("HTTP/1.1 304 Not Modified\r\n\r\n"));
  FServer.Add(test::SendAndClose(test::LengthResponse("200 OK", "<Files>two</Files>")));
  EXPECT_EQ(Text(FFetch.Fetch(FClient, FServer.Url("/list.xml"))), "<Files>one</Files>");
  // The copy comes back before the next fetch, as one a folder would not let go of.
  EXPECT_TRUE(FFetch.DropKept());
  {
    std::ofstream out(FCopy, std::ios::binary);
    out << copy;
  }
  EXPECT_EQ(Text(FFetch.Fetch(FClient, FServer.Url("/list.xml"))), "<Files>two</Files>");
  EXPECT_EQ(FServer.Requests().at(1).find("If-"), std::string::npos);
}

TEST_F(ListFetch, NotModifiedWithoutACopyFails) {
  // A copy that is not one of ours asks nothing conditionally, so a 304 is the server's fault.
  {
    std::ofstream out(FCopy, std::ios::binary);
    out << "<Files>stale</Files>";
  }
  FServer.Add(test::SendAndClose("HTTP/1.1 304 Not Modified\r\n\r\n"));
  try {
    Fetch();
    ADD_FAILURE() << "no error";
  } catch (const http::EHttpError& error) {
    EXPECT_STREQ(error.what(), "Not Modified");
  }
  EXPECT_EQ(FServer.Requests()[0].find("If-"), std::string::npos);
}

TEST_F(ListFetch, FailedFetchLeavesTheCopy) {
  const std::string text = ListCopyText({"\"v1\"", "Tue", "<Files>one</Files>"});
  {
    std::ofstream out(FCopy, std::ios::binary);
    out << text;
  }
  FServer.Add(test::SendAndClose(test::LengthResponse("404 Not Found", "gone")));
  EXPECT_THROW(Fetch(), http::EHttpStatusError);
  EXPECT_EQ(Read(FCopy), text);
}

}  // namespace
}  // namespace vornak
