// cHash: block-hash engines over caller-owned state, with MD5 (RFC 1321) as the one kind. An
// engine hashes memory fed in pieces, or a byte range of a file read in 8 KiB chunks, and leaves
// the digest in the caller's state area.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vornak {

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

class EHashError : public std::runtime_error {
 public:
  explicit EHashError(std::uint32_t code, const std::string& message = {});
  std::uint32_t Code() const noexcept { return FCode; }

 private:
  std::uint32_t FCode;
};

class AHash {
 public:
  AHash() = default;
  virtual ~AHash() = default;
  AHash(const AHash&) = delete;
  AHash& operator=(const AHash&) = delete;

  void StartDigest(void* StateArea, const void* Key, std::int32_t KeyLength);
  void StartDigest(void* StateArea, std::string_view KeyText);
  void AddData(const void* Data, std::int32_t Length, bool IsLast);
  void DigestFile(const std::string& FileName, std::int64_t Offset, std::int64_t Count);
  virtual std::int32_t DigestLength() const = 0;

  std::int64_t ByteCount() const noexcept { return FByteCount; }

 protected:
  virtual void SetupState(void* StateArea, const void* Key, std::int32_t KeyLength) = 0;
  virtual void TransformBlocks(const void* Data, std::int32_t Length) = 0;
  virtual void FinishTail(const void* Data, std::int32_t Length, std::int64_t TotalBytes);

  void* FStateArea = nullptr;
  std::int64_t FByteCount = 0;
};

class TMD5Hash final : public AHash {
 public:
  std::int32_t DigestLength() const override { return 16; }

 protected:
  void SetupState(void* StateArea, const void* Key, std::int32_t KeyLength) override;
  void TransformBlocks(const void* Data, std::int32_t Length) override;
  void FinishTail(const void* Data, std::int32_t Length, std::int64_t TotalBytes) override;
};

std::string HexText(const void* Data, std::int32_t Count);
std::string MD5DigestText(const void* StateArea);

}  // namespace vornak
