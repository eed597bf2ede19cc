#include "update/hash/hash.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/fs/shared_file.h"
#include "update/hash/md5.h"

namespace vornak {

namespace {

constexpr std::uint32_t CodeBufferSize = 4;
constexpr std::uint32_t CodeFileName = 7;
constexpr std::uint32_t CodeFileOpen = 8;
constexpr std::uint32_t CodeFileSeek = 9;
constexpr std::uint32_t CodeFileRead = 10;

// The block size of every engine kind there is (MD5).
constexpr std::int32_t HashBlockSize = 64;

// 128 blocks per read; every read but the last is a whole number of blocks.
constexpr std::int32_t ReadChunkSize = 8192;

std::string HashErrorMessage(std::uint32_t code, const std::string& message) {
  if (!message.empty()) return message;
  if (code < std::size(HashErrorTexts)) return HashErrorTexts[code];
  return {};
}

}  // namespace

EHashError::EHashError(std::uint32_t code, const std::string& message)
    : std::runtime_error(HashErrorMessage(code, message)), FCode(code) {}

void AHash::StartDigest(void* stateArea, const void* key, std::int32_t keyLength) {
  FStateArea = stateArea;
  FByteCount = 0;
  SetupState(stateArea, key, keyLength);
}

void AHash::StartDigest(void* stateArea, std::string_view keyText) {
  if (keyText.empty()) {
    StartDigest(stateArea, nullptr, 0);
  } else {
    StartDigest(stateArea, keyText.data(), static_cast<std::int32_t>(keyText.size()));
  }
}

void AHash::AddData(const void* data, std::int32_t length, bool isLast) {
  // A negative `length` has nothing to process: it counts as 0 bytes, and with `isLast` the digest
  // is still finished.
  if (length < 0) length = 0;
  FByteCount += length;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const std::int32_t whole = length - length % HashBlockSize;
  if (whole > 0) {
    TransformBlocks(bytes, whole);
    bytes += whole;
  }
  const std::int32_t tail = length - whole;
  if (isLast) {
    FinishTail(bytes, tail, FByteCount);
  } else if (tail > 0) {
    // The whole blocks stay compressed and counted; the caller's digest is spoilt either way.
    throw EHashError(CodeBufferSize, "Buffer must be multiple of 64 bytes");
  }
}

void AHash::FinishTail(const void* data, std::int32_t length, std::int64_t /*TotalBytes*/) {
  TransformBlocks(data, length);
}

void AHash::DigestFile(const std::string& fileName, std::int64_t offset, std::int64_t count) {
  // A name with a NUL byte would be cut short by the system and name another file.
  if (fileName.empty() || fileName.find('\0') != std::string::npos) {
    throw EHashError(CodeFileName);
  }
  fs::TSharedFile file;
  if (!file.Open(fileName)) throw EHashError(CodeFileOpen);
  if (offset != 0 && !file.Seek(offset)) throw EHashError(CodeFileSeek);

  DigestOpenedFile(file, count);
}

bool AHash::DigestOpenedFile(fs::TSharedFile& file, std::int64_t count,
                             const std::atomic<bool>* cancel, std::int64_t* readNanoseconds) {
  using Clock = std::chrono::steady_clock;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(ReadChunkSize);
  std::int64_t remaining = count >= 0 ? count : std::numeric_limits<std::int64_t>::max();
  bool last = false;
  while (!last) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
    const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, ReadChunkSize));
    std::int32_t got = 0;
    if (chunk == 0) {
      last = true;
    } else {
      if (readNanoseconds != nullptr) {
        const auto start = Clock::now();
        got = file.Read(buffer.get(), chunk);
        *readNanoseconds +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      } else {
        got = file.Read(buffer.get(), chunk);
      }
      if (got < 0) throw EHashError(CodeFileRead);
      remaining -= got;
      last = got < chunk || remaining <= 0;
    }
    AddData(buffer.get(), got, last);
  }
  return true;
}

void TMD5Hash::SetupState(void* stateArea, const void* /*Key*/, std::int32_t /*KeyLength*/) {
  MD5InitState(stateArea);
}

void TMD5Hash::TransformBlocks(const void* data, std::int32_t length) {
  MD5TransformBlocks(FStateArea, data, length);
}

void TMD5Hash::FinishTail(const void* data, std::int32_t length, std::int64_t totalBytes) {
  MD5FinishState(FStateArea, data, length, totalBytes);
}

std::string HexText(const void* data, std::int32_t count) {
  if (count <= 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string text(static_cast<std::size_t>(count) * 2, '\0');
  for (std::int32_t i = 0; i < count; ++i) {
    text[2 * i] = HexDigitChars[bytes[i] >> 4];
    text[2 * i + 1] = HexDigitChars[bytes[i] & 0x0f];
  }
  return text;
}

std::string MD5DigestText(const void* stateArea) {
  return HexText(stateArea, MD5StateSize);
}

}  // namespace vornak
