// A large body kept when it is cut and continued by a later request, against the scripted
// server on 127.0.0.1: a cut at a chosen byte then the range asked for, in the same pass and in
// a later one; a server that ignores Range; a file that changed meanwhile (If-Range answered
// 200); a 206 that does not fit; kept bytes that are not the file's; bodies not worth keeping.
#include "update/run/kept_download.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fs/replacing_file.h"
#include "platform/http/http_client.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_server.h"
#include "update/hash/file_digest.h"

namespace vornak {
namespace {

constexpr std::size_t kLength = std::size_t{3} << 20;
constexpr std::size_t kCut = (std::size_t{1} << 20) + 12345;
constexpr const char* kTag = "\"5f-300000\"";

std::string Body(char salt) {
  std::string body(kLength, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<char>((i * 131 + i / 4096 + static_cast<std::size_t>(salt)) & 0xFF);
  }
  return body;
}

std::string Md5Of(test::TScratchDir& dir, const std::string& bytes) {
  const std::string path = dir / "md5-of";
  test::WriteBytes(path, bytes);
  return FileDigestText(path);
}

std::string Whole(const std::string& body, const std::string& tag = kTag) {
  return test::LengthResponse("200 OK", body, "ETag: " + tag + "\r\n");
}

// The head of the whole body and its first `cut` bytes, then the connection closes.
std::string CutAt(const std::string& body, std::size_t cut) {
  return Whole(body).substr(0, Whole(body).size() - body.size() + cut);
}

std::string Rest(const std::string& body, std::size_t from, const std::string& tag = kTag) {
  return test::LengthResponse("206 Partial Content", body.substr(from),
                              "ETag: " + tag + "\r\nContent-Range: bytes " + std::to_string(from) +
                                  "-" + std::to_string(body.size() - 1) + "/" +
                                  std::to_string(body.size()) + "\r\n");
}

struct TFixture {
  test::TScratchDir dir;
  test::TScriptedServer server;
  http::THttpCli client;
  std::string target = dir / "map.pak";
  std::string body = Body('a');
  std::string md5 = Md5Of(dir, body);

  // One request through `kept`: what Get threw, or empty text.
  std::string Fetch(TKeptDownload& kept) {
    http::THttpCli::TGetOptions options;
    options.sink = &kept;
    options.extraFields = kept.Prepare();
    try {
      client.Get(server.Url("/map.pak"), options);
    } catch (const http::EHttpError& error) {
      return error.what();
    }
    return {};
  }
  bool KeptFileThere() const {
    return fs::RegularFileSize(fs::TemporaryPathFor(target)).has_value();
  }
  bool RecordThere() const { return fs::RegularFileSize(PartialRecordPathFor(target)).has_value(); }
};

TEST(KeptDownload, ACutBodyIsContinuedByALaterPass) {
  TFixture f;
  f.server.Add(test::SendAndClose(CutAt(f.body, kCut)));
  f.server.Add(test::SendAndClose(Rest(f.body, kCut)));
  {
    TKeptDownload first(f.target, f.server.Url("/map.pak"), f.md5);
    EXPECT_EQ(f.Fetch(first), http::kCutShortText);
    EXPECT_TRUE(first.Keeping());
    first.Cut();
  }
  // What a stop or a kill leaves: the bytes and the record, nothing stored.
  EXPECT_EQ(fs::RegularFileSize(fs::TemporaryPathFor(f.target)), kCut);
  EXPECT_TRUE(f.RecordThere());
  EXPECT_FALSE(test::ReadBytes(f.target));

  TKeptDownload later(f.target, f.server.Url("/map.pak"), f.md5);
  EXPECT_EQ(f.Fetch(later), "");
  EXPECT_EQ(later.ResumedFrom(), kCut);
  EXPECT_EQ(later.Store(), TKeptDownload::TOutcome::Stored);
  EXPECT_EQ(test::ReadBytes(f.target), f.body);
  EXPECT_FALSE(f.KeptFileThere());
  EXPECT_FALSE(f.RecordThere());
  const std::vector<std::string> requests = f.server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("Range:"), std::string::npos);
  EXPECT_NE(requests[1].find("\r\nRange: bytes=" + std::to_string(kCut) + "-\r\n"),
            std::string::npos);
  EXPECT_NE(requests[1].find(std::string("\r\nIf-Range: ") + kTag + "\r\n"), std::string::npos);
}

TEST(KeptDownload, AFaultMidBodyIsTriedAgainFromWhereItStopped) {
  TFixture f;
  f.server.Add(test::SendAndClose(CutAt(f.body, kCut)));
  f.server.Add(
      test::ResetAfter(Rest(f.body, kCut).substr(0, 700000), std::chrono::milliseconds(200)));
  TKeptDownload kept(f.target, f.server.Url("/map.pak"), f.md5);
  EXPECT_EQ(f.Fetch(kept), http::kCutShortText);
  const std::string second = f.Fetch(kept);
  EXPECT_NE(second, "");
  const std::uint64_t after = kept.Size();
  EXPECT_GT(after, kCut);
  f.server.Add(test::SendAndClose(Rest(f.body, after)));
  EXPECT_EQ(f.Fetch(kept), "");
  EXPECT_EQ(kept.ResumedFrom(), after);
  EXPECT_EQ(kept.Store(), TKeptDownload::TOutcome::Stored);
  EXPECT_EQ(test::ReadBytes(f.target), f.body);
  const std::vector<std::string> requests = f.server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[2].find("Range: bytes=" + std::to_string(after) + "-"), std::string::npos);
}

// Answers to a request for the rest that are not the rest: the whole body is taken from its
// first byte, or asked for again.
TEST(KeptDownload, AnswersThatAreNotTheRest) {
  const std::string changed = Body('b');
  struct TCase {
    const char* name;
    std::string answer;       // to the request for the rest
    std::string refusedText;  // what that request fails with, if it does
    bool askedAgain;          // then the whole body is asked for plainly
    bool changedFile;         // what is stored is the changed file
  };
  TFixture f;
  const TCase kCases[] = {
      {"ranges ignored: the whole body", Whole(f.body), "", false, false},
      {"the file changed: If-Range answered with the new one", Whole(changed, "\"60-1\""), "",
       false, true},
      {"a range from another byte", Rest(f.body, kCut - 100), "Range refused", true, false},
      {"a range of another total",
       test::LengthResponse("206 Partial Content", f.body.substr(kCut),
                            "Content-Range: bytes " + std::to_string(kCut) + "-" +
                                std::to_string(kLength - 1) + "/" + std::to_string(kLength + 1) +
                                "\r\n"),
       "Range refused", true, false},
      {"a 206 of another copy", Rest(f.body, kCut, "\"60-1\""), "Range refused", true, false},
  };
  for (const TCase& c : kCases) {
    TFixture t;
    t.server.Add(test::SendAndClose(CutAt(t.body, kCut)));
    t.server.Add(test::SendAndClose(c.answer));
    if (c.askedAgain) t.server.Add(test::SendAndClose(Whole(t.body)));
    {
      TKeptDownload first(t.target, t.server.Url("/map.pak"), t.md5);
      ASSERT_EQ(t.Fetch(first), http::kCutShortText) << c.name;
    }
    ASSERT_TRUE(t.KeptFileThere()) << c.name;
    TKeptDownload later(t.target, t.server.Url("/map.pak"), t.md5);
    EXPECT_EQ(t.Fetch(later), c.refusedText) << c.name;
    if (c.askedAgain) {
      EXPECT_FALSE(t.RecordThere()) << c.name;
      EXPECT_EQ(t.Fetch(later), "") << c.name;
    }
    EXPECT_EQ(later.ResumedFrom(), 0u) << c.name;
    EXPECT_EQ(later.Store(), TKeptDownload::TOutcome::Stored) << c.name;
    EXPECT_EQ(test::ReadBytes(t.target), c.changedFile ? changed : t.body) << c.name;
    const std::vector<std::string> requests = t.server.Requests();
    ASSERT_EQ(requests.size(), c.askedAgain ? 3u : 2u) << c.name;
    if (c.askedAgain) {
      EXPECT_EQ(requests[2].find("Range:"), std::string::npos) << c.name;
    }
  }
}

TEST(KeptDownload, KeptBytesThatAreNotTheFilesAreNotStored) {
  TFixture f;
  f.server.Add(test::SendAndClose(CutAt(f.body, kCut)));
  f.server.Add(test::SendAndClose(Rest(f.body, kCut)));
  {
    TKeptDownload first(f.target, f.server.Url("/map.pak"), f.md5);
    ASSERT_EQ(f.Fetch(first), http::kCutShortText);
  }
  // A byte of the kept part changed on disk meanwhile.
  std::string damaged = *test::ReadBytes(fs::TemporaryPathFor(f.target));
  damaged[1000] ^= 1;
  test::WriteBytes(fs::TemporaryPathFor(f.target), damaged);
  test::WriteBytes(f.target, "old");
  TKeptDownload later(f.target, f.server.Url("/map.pak"), f.md5);
  ASSERT_EQ(f.Fetch(later), "");
  EXPECT_EQ(later.Store(), TKeptDownload::TOutcome::DigestMismatch);
  EXPECT_EQ(test::ReadBytes(f.target), "old");
  EXPECT_FALSE(f.KeptFileThere());
  EXPECT_FALSE(f.RecordThere());
  EXPECT_EQ(later.Prepare(), "") << "asked for again from its first byte";
}

// What is kept and what is not: a body below the threshold, one without a validator, an ".xml"
// body, an entry without a digest; a record of another address or digest is not taken up.
TEST(KeptDownload, WhatIsKeptAndTakenUp) {
  const std::string small(kKeepThreshold - 1, 's');
  struct TCase {
    const char* name;
    std::string target;
    std::string md5;
    std::string answer;
    bool kept;
  };
  TFixture f;
  const TCase kCases[] = {
      {"a large body", "map.pak", f.md5, CutAt(f.body, kCut), true},
      {"below the threshold", "map.pak", f.md5, Whole(small).substr(0, Whole(small).size() - 1000),
       false},
      {"no validator", "map.pak", f.md5, test::LengthResponse("200 OK", f.body).substr(0, 100000),
       false},
      {"a weak tag only", "map.pak", f.md5,
       test::LengthResponse("200 OK", f.body, "ETag: W/\"5f\"\r\n").substr(0, 100000), false},
      {"an .xml body", "zone.XML", f.md5, CutAt(f.body, kCut), false},
      {"an entry that only has to exist", "map.pak", "exist", CutAt(f.body, kCut), false},
  };
  for (const TCase& c : kCases) {
    TFixture t;
    t.target = t.dir / c.target;
    t.server.Add(test::SendAndClose(c.answer));
    {
      TKeptDownload kept(t.target, t.server.Url("/map.pak"), c.md5);
      EXPECT_NE(t.Fetch(kept), "") << c.name;
      EXPECT_EQ(kept.Keeping(), c.kept) << c.name;
    }
    EXPECT_EQ(t.KeptFileThere(), c.kept) << c.name;
    EXPECT_EQ(t.RecordThere(), c.kept) << c.name;
  }

  // Kept for one address and digest: another one drops it and asks for the whole body.
  for (const bool otherAddress : {true, false}) {
    TFixture t;
    t.server.Add(test::SendAndClose(CutAt(t.body, kCut)));
    {
      TKeptDownload kept(t.target, t.server.Url("/map.pak"), t.md5);
      ASSERT_EQ(t.Fetch(kept), http::kCutShortText);
    }
    ASSERT_TRUE(t.KeptFileThere());
    TKeptDownload other(t.target, t.server.Url(otherAddress ? "/mirror/map.pak" : "/map.pak"),
                        otherAddress ? t.md5 : std::string(32, '0'));
    EXPECT_EQ(other.Prepare(), "");
    EXPECT_FALSE(t.KeptFileThere());
    EXPECT_FALSE(t.RecordThere());
  }
}

}  // namespace
}  // namespace vornak
