// The memory buffer a transfer fills with a response body. It grows in segments of 1 MiB or more
// so that appending never copies what has already arrived, and is read back like a stream
// (rewind, read, position) by whoever stores the body.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace vornak::http {

class TBodyBuffer {
 public:
  // The first segment; a small body (most files) never needs more.
  static constexpr std::size_t kSegmentSize = std::size_t{1} << 20;
  // Every later segment: large, and aligned so that the system can back it with huge pages,
  // which makes filling a large body far cheaper than one page fault per 4 KiB.
  static constexpr std::size_t kLargeSegmentSize = std::size_t{4} << 20;

  TBodyBuffer() = default;
  TBodyBuffer(TBodyBuffer&&) noexcept = default;
  TBodyBuffer& operator=(TBodyBuffer&&) noexcept = default;
  TBodyBuffer(const TBodyBuffer&) = delete;
  TBodyBuffer& operator=(const TBodyBuffer&) = delete;

  // Writing, done by the client while a body arrives.
  // Free space at the end of the buffer of at least `minimum` bytes (a new segment when the last
  // one has less); bytes written there count once CommitAppend is called.
  std::span<char> PrepareAppend(std::size_t minimum);
  void CommitAppend(std::size_t count);
  void Append(const void* data, std::size_t count);
  void Clear();
  // The size of the first segment (kSegmentSize unless set), for a body known to be small.
  void SetFirstSegmentSize(std::size_t size) noexcept { FFirstSegment = size > 0 ? size : 1; }

  // Reading, done by whoever stores the body.
  std::size_t Size() const noexcept { return FSize; }
  std::size_t Position() const noexcept { return FPosition; }
  void Rewind() noexcept { FPosition = 0; }
  void Seek(std::size_t position) noexcept { FPosition = position < FSize ? position : FSize; }
  // Copies up to `count` bytes from the position on and advances it; returns the number copied.
  std::size_t Read(void* into, std::size_t count);
  // The bytes from the position to the end as contiguous pieces, without copying; the position
  // is left where it was.
  std::vector<std::span<const char>> RemainingPieces() const;

 private:
  struct AlignedDelete {
    AlignedDelete() noexcept : alignment(alignof(std::max_align_t)) {}
    explicit AlignedDelete(std::size_t a) noexcept : alignment(a) {}
    void operator()(char* p) const noexcept;
    std::size_t alignment;
  };
  struct Segment {
    std::unique_ptr<char, AlignedDelete> data;
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::size_t start = 0;  // offset of the segment's first byte in the body
  };
  std::size_t SegmentAt(std::size_t position) const noexcept;

  std::vector<Segment> FSegments;
  std::size_t FSize = 0;
  std::size_t FPosition = 0;
  std::size_t FFirstSegment = kSegmentSize;
};

}  // namespace vornak::http
