// cHash: block-hash engines over caller-owned state, with MD5 (RFC 1321) as the one kind. An
// engine hashes memory fed in pieces, or a byte range of a file read in 8 KiB chunks, and leaves
// the digest in the caller's state area. The MD5 arithmetic itself lives in md5.h.
//
// An engine is not for use by two threads at once; separate engines share nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornak {

namespace fs {
class TSharedFile;
}

// Default messages, indexed by EHashError code.
inline constexpr const char* HashErrorTexts[14] = {
    "",
    "Internal error",
    "Invalid hash type",
    "Invalid buffer",
    "Invalid buffer size",
    "Invalid digest",
    "Invalid key",
    "Invalid file name",
    "File open error",
    "File seek error",
    "File read error",
    "Not a keyed hash type",
    "Too many open handles",
    "Invalid handle",
};

inline constexpr char HexDigitChars[] = "0123456789abcdef";

// The engine's error: a code (HashErrorTexts) and the text the user sees. The message is the one
// given when it is not empty; otherwise the default text of a code from 0 to 13; otherwise empty.
class EHashError : public std::runtime_error {
 public:
  explicit EHashError(std::uint32_t code, const std::string& message = {});
  std::uint32_t Code() const noexcept { return FCode; }

 private:
  std::uint32_t FCode;
};

// A block-hash engine. Use: StartDigest; then either AddData with IsLast false any number of
// times (each Length a multiple of 64) and once with IsLast true, or one DigestFile. The state
// area (caller-owned, at least DigestLength bytes, valid until the digest is finished) then holds
// the digest. StartDigest may be called again for another digest.
//
// The order of calls is not checked: feeding before StartDigest or after the finishing call is
// the caller's fault, and no caller does either.
class AHash {
 public:
  AHash() = default;
  virtual ~AHash() = default;
  AHash(const AHash&) = delete;
  AHash& operator=(const AHash&) = delete;

  // Binds the state area, zeroes the byte count and sets up the initial state.
  void StartDigest(void* StateArea, const void* Key, std::int32_t KeyLength);
  // The same with the text's bytes as key; an empty text passes no key.
  void StartDigest(void* StateArea, std::string_view KeyText);
  // Feeds Length bytes. Whole 64-byte blocks are compressed where they lie; with IsLast the
  // remaining tail is padded and the digest finished. Without IsLast a tail is an error (code 4,
  // after the whole blocks were compressed and counted). A negative Length feeds nothing.
  void AddData(const void* Data, std::int32_t Length, bool IsLast);
  // Hashes Count bytes (to the end of the file when Count < 0) of the named file from Offset
  // (from the end when negative, not moved when 0), read in 8192-byte chunks, and finishes the
  // digest. Codes: 7 empty name (or one with a NUL byte), 8 open, 9 seek, 10 read. The file is
  // opened for reading and writing (so a read-only file fails with code 8), shared with other
  // readers and writers, never created, and closed on every path.
  void DigestFile(const std::string& FileName, std::int64_t Offset, std::int64_t Count);
  // DigestFile's reading part: hashes up to Count bytes (to the end when Count < 0) of a file
  // already opened and placed, in the same 8192-byte chunks, and finishes the digest. Code 10
  // when a read fails. With `Cancel`, the flag is looked at before each read: once it is set the
  // digest is left unfinished and false returned. With `ReadNanoseconds`, the wall time spent
  // in the reads is added to it (for a profile of the pass).
  bool DigestOpenedFile(fs::TSharedFile& File, std::int64_t Count,
                        const std::atomic<bool>* Cancel = nullptr,
                        std::int64_t* ReadNanoseconds = nullptr);
  virtual std::int32_t DigestLength() const = 0;

  std::int64_t ByteCount() const noexcept { return FByteCount; }

 protected:
  // Puts the initial state into StateArea.
  virtual void SetupState(void* StateArea, const void* Key, std::int32_t KeyLength) = 0;
  // Compresses Length div 64 whole blocks from Data; a remainder or a Length <= 0 is left alone.
  virtual void TransformBlocks(const void* Data, std::int32_t Length) = 0;
  // Finishes the digest from the last Length (0 to 63) bytes of a message of TotalBytes bytes.
  // This default hands the tail to TransformBlocks and ignores TotalBytes.
  virtual void FinishTail(const void* Data, std::int32_t Length, std::int64_t TotalBytes);

  void* FStateArea = nullptr;
  std::int64_t FByteCount = 0;
};

// MD5 of RFC 1321: a 16-byte state area that ends up holding the digest. Keys are ignored.
class TMD5Hash final : public AHash {
 public:
  std::int32_t DigestLength() const override { return 16; }

 protected:
  void SetupState(void* StateArea, const void* Key, std::int32_t KeyLength) override;
  void TransformBlocks(const void* Data, std::int32_t Length) override;
  void FinishTail(const void* Data, std::int32_t Length, std::int64_t TotalBytes) override;
};

// Two lower-case hexadecimal digits per byte, high half first, no separators. A Count of 0 or
// less gives empty text.
std::string HexText(const void* Data, std::int32_t Count);
// HexText of the first 16 bytes of an MD5 state area: 32 characters.
std::string MD5DigestText(const void* StateArea);

}  // namespace vornak
