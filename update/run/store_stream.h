// Storing a downloaded body while it arrives: the bytes go to the target's temporary file (the
// replacing file's, platform/fs/replacing_file.h) with the first-line rewrite of an ".xml" body
// that begins with a UTF-8 byte order mark applied on the way, and replace the target only at
// Commit. The same rules as storing a whole body at once (SaveDownloadedFile): an ".xml" body of
// fewer than three bytes fails, and so does a first line that ends with a carriage return and
// nothing after it; the old file stays whenever storing fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/replacing_file.h"
#include "update/hash/md5.h"
#include "update/run/store_file.h"

namespace vornak {

// MD5 of bytes handed in pieces of any size.
class TRunningMd5 {
 public:
  TRunningMd5();
  void Add(const char* data, std::size_t count);
  std::string Finish();  // 32 lower-case hexadecimal digits

 private:
  unsigned char FState[MD5StateSize];
  unsigned char FTail[MD5BlockSize];
  std::size_t FTailLength = 0;
  std::int64_t FTotal = 0;
};

class TStoreStream {
 public:
  TStoreStream() = default;
  TStoreStream(const TStoreStream&) = delete;
  TStoreStream& operator=(const TStoreStream&) = delete;

  // Creates the temporary file for `path`. With `keepDigest`, the MD5 of the bytes as stored is
  // kept for Commit to compare. False when the file cannot be created.
  bool Open(const std::string& path, bool keepDigest);
  // The body's next bytes, in order. A write that fails makes the store fail at Commit.
  void Write(const char* data, std::size_t count);
  // The body has ended: replaces the target with what was stored, or leaves it as it was and
  // removes the temporary file. With `expectedDigest` (hexadecimal, either case), only bytes
  // with that MD5 digest replace the target. A store that failed sets `reason` (when given) to
  // the system's reason as a line of its own, or leaves it empty when there is none.
  TStoreOutcome Commit(std::optional<std::string_view> expectedDigest,
                       std::string* reason = nullptr);
  // Drops what was written; the target stays as it was.
  void Discard();

  const std::string& Path() const { return FPath; }
  // Why the last step of the file failed (Open included), or empty text.
  const std::string& FailureReason() const { return FReason; }
  bool IsOpen() const { return FOpen; }

 private:
  enum class EAt { Head, FirstLine, AfterCarriageReturn, Rest };
  void Emit(const char* data, std::size_t count);
  void Feed(const char* data, std::size_t count);

  std::optional<fs::TReplacingFile> FFile;  // while open
  std::string FPath;
  bool FOpen = false;
  bool FFailed = false;
  std::string FReason;  // the system's reason for the step that failed
  EAt FAt = EAt::Rest;
  // The first bytes of an ".xml" body, until three have come.
  char FHead[3] = {};
  std::size_t FHeadLength = 0;
  std::optional<TRunningMd5> FDigest;
};

}  // namespace vornak
