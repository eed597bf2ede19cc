#include "update/hash.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "update/md5.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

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

// A file opened for reading and writing, shared with other readers and writers, never created.
// Closed by the destructor, so every error path below releases it.
class TSharedFile {
 public:
  // Throws code 8 when the file cannot be opened.
  explicit TSharedFile(const std::string& name);
  ~TSharedFile();
  TSharedFile(const TSharedFile&) = delete;
  TSharedFile& operator=(const TSharedFile&) = delete;

  // Moves to Offset bytes from the start (Offset > 0) or from the end (Offset < 0). A position
  // before the start fails; one beyond the end does not. Returns false on failure.
  bool Seek(std::int64_t offset);

  // Reads up to count bytes; fewer means the end of the file. Throws code 10 on failure.
  std::int32_t Read(std::uint8_t* buffer, std::int32_t count);

 private:
#ifdef _WIN32
  HANDLE FHandle = INVALID_HANDLE_VALUE;
#else
  int FDescriptor = -1;
#endif
};

#ifdef _WIN32

TSharedFile::TSharedFile(const std::string& name) {
  FHandle =
      CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (FHandle == INVALID_HANDLE_VALUE) throw EHashError(CodeFileOpen);
}

TSharedFile::~TSharedFile() {
  CloseHandle(FHandle);
}

bool TSharedFile::Seek(std::int64_t offset) {
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return SetFilePointerEx(FHandle, distance, nullptr, offset < 0 ? FILE_END : FILE_BEGIN) != 0;
}

std::int32_t TSharedFile::Read(std::uint8_t* buffer, std::int32_t count) {
  // A disk file's ReadFile returns fewer bytes than asked only at the end of the file.
  DWORD got = 0;
  if (!ReadFile(FHandle, buffer, static_cast<DWORD>(count), &got, nullptr)) {
    throw EHashError(CodeFileRead);
  }
  return static_cast<std::int32_t>(got);
}

#else

TSharedFile::TSharedFile(const std::string& name) {
  // Read-write on purpose: a file that another program holds, or that is read-only, is reported
  // as an open error rather than hashed.
  do {
    FDescriptor = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  } while (FDescriptor < 0 && errno == EINTR);
  if (FDescriptor < 0) throw EHashError(CodeFileOpen);
}

TSharedFile::~TSharedFile() {
  ::close(FDescriptor);
}

bool TSharedFile::Seek(std::int64_t offset) {
  return ::lseek(FDescriptor, static_cast<off_t>(offset), offset < 0 ? SEEK_END : SEEK_SET) >= 0;
}

std::int32_t TSharedFile::Read(std::uint8_t* buffer, std::int32_t count) {
  // read() may return fewer bytes than asked before the end (a signal, a network or FUSE file
  // system), so keep reading until the request is met or the file ends: a short result then
  // means the end of the file, as the caller takes it.
  std::int32_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(FDescriptor, buffer + got, static_cast<std::size_t>(count - got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EHashError(CodeFileRead);
    }
    if (n == 0) break;
    got += static_cast<std::int32_t>(n);
  }
  return got;
}

#endif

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
  FByteCount += Length;
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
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
  TSharedFile file(FileName);
  if (Offset != 0 && !file.Seek(Offset)) throw EHashError(CodeFileSeek);

  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(ReadChunkSize);
  std::int64_t remaining = Count >= 0 ? Count : std::numeric_limits<std::int64_t>::max();
  bool last = false;
  while (!last) {
    const auto chunk = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, ReadChunkSize));
    std::int32_t got = 0;
    if (chunk == 0) {
      last = true;
    } else {
      got = file.Read(buffer.get(), chunk);
      remaining -= got;
      last = got < chunk || remaining <= 0;
    }
    AddData(buffer.get(), got, last);
  }
}

void TMD5Hash::SetupState(void* StateArea, const void* /*Key*/, std::int32_t /*KeyLength*/) {
  MD5InitState(StateArea);
}

void TMD5Hash::TransformBlocks(const void* Data, std::int32_t Length) {
  MD5TransformBlocks(FStateArea, Data, Length);
}

void TMD5Hash::FinishTail(const void* Data, std::int32_t Length, std::int64_t TotalBytes) {
  MD5FinishState(FStateArea, Data, Length, TotalBytes);
}

std::string HexText(const void* Data, std::int32_t Count) {
  if (Count <= 0) return {};
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  std::string text(static_cast<std::size_t>(Count) * 2, '\0');
  for (std::int32_t i = 0; i < Count; ++i) {
    text[2 * i] = HexDigitChars[bytes[i] >> 4];
    text[2 * i + 1] = HexDigitChars[bytes[i] & 0x0f];
  }
  return text;
}

std::string MD5DigestText(const void* StateArea) {
  return HexText(StateArea, MD5StateSize);
}

}  // namespace vornak
