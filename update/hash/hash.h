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

// A block-hash engine. Use: StartDigest; then either AddData with `isLast` false any number of
// times (each `length` a multiple of 64) and once with `isLast` true, or one DigestFile. The state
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
  void StartDigest(void* stateArea, const void* key, std::int32_t keyLength);
  // The same with the text's bytes as key; an empty text passes no key.
  void StartDigest(void* stateArea, std::string_view keyText);
  // Feeds `length` bytes. Whole 64-byte blocks are compressed where they lie; with `isLast` the
  // remaining tail is padded and the digest finished. Without `isLast` a tail is an error (code
  // 4, after the whole blocks were compressed and counted). A negative `length` feeds nothing.
  void AddData(const void* data, std::int32_t length, bool isLast);
  // Hashes `count` bytes (to the end of the file when `count` < 0) of the named file from `offset`
  // (from the end when negative, not moved when 0), read in 8192-byte chunks, and finishes the
  // digest. Codes: 7 empty name (or one with a NUL byte), 8 open, 9 seek, 10 read. The file is
  // opened for reading and writing (so a read-only file fails with code 8), shared with other
  // readers and writers, never created, and closed on every path.
  void DigestFile(const std::string& fileName, std::int64_t offset, std::int64_t count);
  // DigestFile's reading part: hashes up to `count` bytes (to the end when < 0) of a file
  // already opened and placed, in the same 8192-byte chunks, and finishes the digest. Code 10
  // when a read fails. With `cancel`, the flag is looked at before each read: once it is set the
  // digest is left unfinished and false returned. With `readNanoseconds`, the wall time spent
  // in the reads is added to it (for a profile of the pass).
  bool DigestOpenedFile(fs::TSharedFile& file, std::int64_t count,
                        const std::atomic<bool>* cancel = nullptr,
                        std::int64_t* readNanoseconds = nullptr);
  virtual std::int32_t DigestLength() const = 0;

  std::int64_t ByteCount() const noexcept { return FByteCount; }

 protected:
  // Puts the initial state into `stateArea`.
  virtual void SetupState(void* stateArea, const void* key, std::int32_t keyLength) = 0;
  // Compresses `length` div 64 whole blocks from `data`; a remainder or a `length` <= 0 is left
  // alone.
  virtual void TransformBlocks(const void* data, std::int32_t length) = 0;
  // Finishes the digest from the last `length` (0 to 63) bytes of a message of `totalBytes`
  // bytes. This default hands the tail to TransformBlocks and ignores `totalBytes`.
  virtual void FinishTail(const void* data, std::int32_t length, std::int64_t totalBytes);

  void* FStateArea = nullptr;
  std::int64_t FByteCount = 0;
};

// MD5 of RFC 1321: a 16-byte state area that ends up holding the digest. Keys are ignored.
class TMD5Hash final : public AHash {
 public:
  std::int32_t DigestLength() const override { return 16; }

 protected:
  void SetupState(void* stateArea, const void* key, std::int32_t keyLength) override;
  void TransformBlocks(const void* data, std::int32_t length) override;
  void FinishTail(const void* data, std::int32_t length, std::int64_t totalBytes) override;
};

// Two lower-case hexadecimal digits per byte, high half first, no separators. A `count` of 0 or
// less gives empty text.
std::string HexText(const void* data, std::int32_t count);
// HexText of the first 16 bytes of an MD5 state area: 32 characters.
std::string MD5DigestText(const void* stateArea);

}  // namespace vornak
