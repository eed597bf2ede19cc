// Storing a downloaded body at its local path, replacing the old file in one step.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/replacing_file.h"
#include "platform/text/ascii.h"
#include "update/hash.h"
#include "update/md5.h"
#include "update/update_run.h"

namespace vornak {

namespace {

// MD5 of the bytes as they go to the file, for a body that must match a signed list's digest.
class TStoredDigest {
 public:
  TStoredDigest() { MD5InitState(FState); }

  void Add(const char* data, std::size_t count) {
    FTotal += static_cast<std::int64_t>(count);
    if (FTailLength > 0) {
      const std::size_t take = std::min(count, sizeof FTail - FTailLength);
      std::memcpy(FTail + FTailLength, data, take);
      FTailLength += take;
      data += take;
      count -= take;
      if (FTailLength < sizeof FTail) return;
      MD5TransformBlock(FState, FTail);
      FTailLength = 0;
    }
    const std::size_t whole = count - count % MD5BlockSize;
    for (std::size_t done = 0; done < whole;) {
      const std::size_t step = std::min<std::size_t>(whole - done, 1u << 30);
      MD5TransformBlocks(FState, data + done, static_cast<std::int32_t>(step));
      done += step;
    }
    std::memcpy(FTail, data + whole, count - whole);
    FTailLength = count - whole;
  }

  std::string Finish() {
    MD5FinishState(FState, FTail, static_cast<std::int32_t>(FTailLength), FTotal);
    return MD5DigestText(FState);
  }

 private:
  unsigned char FState[MD5StateSize];
  unsigned char FTail[MD5BlockSize];
  std::size_t FTailLength = 0;
  std::int64_t FTotal = 0;
};

// Where a body goes: the replacing file, and the digest of what was written when one is asked for.
struct TStoreTarget {
  fs::TReplacingFile file;
  std::optional<TStoredDigest> digest;

  bool Write(const char* data, std::size_t count) {
    if (digest) digest->Add(data, count);
    return file.Write(data, count);
  }
};

// The text from the path's last full stop on, unless a separator or drive colon follows it.
std::string_view ExtensionOf(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (path.find_first_of("\\/:", dot) != std::string_view::npos) return {};
  return path.substr(dot);
}

bool StartsWithByteOrderMark(http::TBodyBuffer& body) {
  unsigned char head[3] = {};
  body.Rewind();
  const bool marked =
      body.Read(head, 3) == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
  body.Rewind();
  return marked;
}

// Offset of the first CR or LF of the body, or its size when there is none.
std::size_t FirstLineEnd(const http::TBodyBuffer& body) {
  std::size_t offset = 0;
  for (const std::span<const char> piece : body.RemainingPieces()) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == '\r' || piece[i] == '\n') return offset + i;
    }
    offset += piece.size();
  }
  return offset;
}

// Writes `count` bytes of the body from its position on, advancing the position.
bool WriteFromBody(TStoreTarget& file, http::TBodyBuffer& body, std::size_t count) {
  const std::size_t end = body.Position() + count;
  for (const std::span<const char> piece : body.RemainingPieces()) {
    if (count == 0) break;
    const std::size_t take = piece.size() < count ? piece.size() : count;
    if (!file.Write(piece.data(), take)) return false;
    count -= take;
  }
  body.Seek(end);
  return count == 0;
}

// The first line of a body that begins with a UTF-8 byte order mark is written with a bare LF
// for its line end: a CR and the one byte after it (whatever it is) become one LF. A CR with
// nothing after it is a failure. The rest of the body is left to the caller.
bool WriteRewrittenFirstLine(TStoreTarget& file, http::TBodyBuffer& body) {
  const std::size_t lineEnd = FirstLineEnd(body);
  if (lineEnd == body.Size()) return WriteFromBody(file, body, lineEnd);
  char endByte = 0;
  body.Seek(lineEnd);
  body.Read(&endByte, 1);
  body.Rewind();
  if (endByte == '\n') return WriteFromBody(file, body, lineEnd + 1);
  if (lineEnd + 1 >= body.Size()) return false;
  if (!WriteFromBody(file, body, lineEnd) || !file.Write("\n", 1)) return false;
  body.Seek(lineEnd + 2);
  return true;
}

// Stores the body; with an expected digest, commits only when the stored bytes have it.
TStoreOutcome StoreBody(http::TBodyBuffer& body, const std::string& path,
                        std::optional<std::string_view> expectedDigest, std::string* reason) {
  TStoreTarget file;
  // Why the replacing file failed, for the caller's line of its own.
  const auto failed = [&] {
    if (reason != nullptr) *reason = file.file.FailureReason();
    return TStoreOutcome::Failed;
  };
  try {
    bool rewriteFirstLine = false;
    if (AsciiLower(ExtensionOf(path)) == ".xml") {
      if (body.Size() < 3) return TStoreOutcome::Failed;
      rewriteFirstLine = StartsWithByteOrderMark(body);
    }
    body.Rewind();

    if (expectedDigest) file.digest.emplace();
    if (!file.file.Open(path)) return failed();
    if (rewriteFirstLine && !WriteRewrittenFirstLine(file, body)) return failed();
    for (const std::span<const char> piece : body.RemainingPieces()) {
      if (!file.Write(piece.data(), piece.size())) return failed();
    }
    // The old file stays when the bytes are not the ones the signed list names.
    if (expectedDigest && file.digest->Finish() != AsciiLower(*expectedDigest)) {
      return TStoreOutcome::DigestMismatch;
    }
    return file.file.Commit() ? TStoreOutcome::Stored : failed();
  } catch (...) {
    // Storing reports failure by its result only (e.g. no memory for a path).
    return TStoreOutcome::Failed;
  }
}

}  // namespace

bool SaveDownloadedFile(http::TBodyBuffer& body, const std::string& path, std::string* reason) {
  return StoreBody(body, path, std::nullopt, reason) == TStoreOutcome::Stored;
}

TStoreOutcome SaveVerifiedFile(http::TBodyBuffer& body, const std::string& path,
                               std::string_view expectedDigest, std::string* reason) {
  return StoreBody(body, path, expectedDigest, reason);
}

}  // namespace vornak
