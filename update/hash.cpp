/*
 * Runs a block hash over pieces of memory or an opened file, keeping the running state in an area
 * the caller owns. StartDigest binds that area and resets the byte count, so it has to come before
 * any data. DigestFile opens and places a file, DigestOpenedFile reads it in chunks, and AddData
 * takes each chunk, passing whole blocks to TransformBlocks and the final tail to FinishTail. The
 * MD5 class forwards these hooks to the functions of md5.h, and MD5DigestText turns the finished
 * state into text.
 */
#include "update/hash.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/fs/shared_file.h"
#include "update/md5.h"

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
  // The bound keeps a code of 14 or more from reading past the table; such a code gets empty text.
  if (code < std::size(HashErrorTexts)) return HashErrorTexts[code];
  return {};
}

}  // namespace

EHashError::EHashError(std::uint32_t code, const std::string& message)
    : std::runtime_error(HashErrorMessage(code, message)), FCode(code) {}

void AHash::StartDigest(void* StateArea, const void* Key, std::int32_t KeyLength) {
  FStateArea = StateArea;
  FByteCount = 0;
  SetupState(StateArea, Key, KeyLength);
}

void AHash::StartDigest(void* StateArea, std::string_view KeyText) {
  if (KeyText.empty()) {
    StartDigest(StateArea, nullptr, 0);
  } else {
    StartDigest(StateArea, KeyText.data(), static_cast<std::int32_t>(KeyText.size()));
  }
}

void AHash::AddData(const void* Data, std::int32_t Length, bool IsLast) {
  // A negative Length has nothing to process: it counts as 0 bytes, and with IsLast the digest
  // is still finished.
  if (Length < 0) Length = 0;
  // Counted before the finishing step, because FinishTail needs the total with this last piece
  // included.
  FByteCount += Length;
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  // Rounds down to whole blocks: a Length of 100 gives whole = 64 and leaves a tail of 36.
  const std::int32_t whole = Length - Length % HashBlockSize;
  if (whole > 0) {
    TransformBlocks(bytes, whole);
    bytes += whole;
  }
  const std::int32_t tail = Length - whole;
  if (IsLast) {
    FinishTail(bytes, tail, FByteCount);
  } else if (tail > 0) {
    // The whole blocks stay compressed and counted; the caller's digest is spoilt either way.
    throw EHashError(CodeBufferSize, "Buffer must be multiple of 64 bytes");
  }
}

void AHash::FinishTail(const void* Data, std::int32_t Length, std::int64_t /*TotalBytes*/) {
  TransformBlocks(Data, Length);
}

void AHash::DigestFile(const std::string& FileName, std::int64_t Offset, std::int64_t Count) {
  // A name with a NUL byte would be cut short by the system and name another file.
  if (FileName.empty() || FileName.find('\0') != std::string::npos) {
    throw EHashError(CodeFileName);
  }
  fs::TSharedFile file;
  if (!file.Open(FileName)) throw EHashError(CodeFileOpen);
  if (Offset != 0 && !file.Seek(Offset)) throw EHashError(CodeFileSeek);

  DigestOpenedFile(file, Count);
}

bool AHash::DigestOpenedFile(fs::TSharedFile& File, std::int64_t Count,
                             const std::atomic<bool>* Cancel, std::int64_t* ReadNanoseconds) {
  using Clock = std::chrono::steady_clock;
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(ReadChunkSize);
  // With no limit given, the largest value stands in for the count, so only a short read ends the
  // loop.
  std::int64_t remaining = Count >= 0 ? Count : std::numeric_limits<std::int64_t>::max();
  bool last = false;
  while (!last) {
    if (Cancel != nullptr && Cancel->load(std::memory_order_relaxed)) return false;
    const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, ReadChunkSize));
    std::int32_t got = 0;
    // Reached only when Count is 0: nothing is read, but AddData must still run once to finish the
    // digest of an empty message.
    if (chunk == 0) {
      last = true;
    } else {
      if (ReadNanoseconds != nullptr) {
        const auto start = Clock::now();
        got = File.Read(buffer.get(), chunk);
        *ReadNanoseconds +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      } else {
        got = File.Read(buffer.get(), chunk);
      }
      if (got < 0) throw EHashError(CodeFileRead);
      remaining -= got;
      // A read shorter than asked is taken as the end of the file. With no limit, 20000 bytes
      // arrive as 8192, 8192 and 3616, the last one short; a file of exactly 8192 bytes needs a
      // second read, which returns 0 and finishes with an empty tail.
      last = got < chunk || remaining <= 0;
    }
    AddData(buffer.get(), got, last);
  }
  return true;
}

void TMD5Hash::SetupState(void* StateArea, const void* /*Key*/, std::int32_t /*KeyLength*/) {
  MD5InitState(StateArea);
}

void TMD5Hash::TransformBlocks(const void* Data, std::int32_t Length) {
  MD5TransformBlocks(FStateArea, Data, Length);
}

void TMD5Hash::FinishTail(const void* Data, std::int32_t Length, std::int64_t TotalBytes) {
  // MD5 padding ends with the length of the whole message, so the tail's own length is not enough
  // here.
  MD5FinishState(FStateArea, Data, Length, TotalBytes);
}

std::string HexText(const void* Data, std::int32_t Count) {
  if (Count <= 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  std::string text(static_cast<std::size_t>(Count) * 2, '\0');
  for (std::int32_t i = 0; i < Count; ++i) {
    // The high half goes first: a byte of 0x3a becomes "3a".
    text[2 * i] = HexDigitChars[bytes[i] >> 4];
    text[2 * i + 1] = HexDigitChars[bytes[i] & 0x0f];
  }
  return text;
}

std::string MD5DigestText(const void* StateArea) {
  return HexText(StateArea, MD5StateSize);
}

}  // namespace vornak
