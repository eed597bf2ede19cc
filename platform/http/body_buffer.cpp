#include "platform/http/body_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vornak::http {
namespace {

constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

}  // namespace

void TBodyBuffer::AlignedDelete::operator()(char* p) const noexcept {
  ::operator delete (p, std::align_val_t{alignment});
}

std::span<char> TBodyBuffer::PrepareAppend(std::size_t minimum) {
  if (minimum == 0) minimum = 1;
  if (!FSegments.empty() && FSegments.back().used == 0 && FSegments.back().capacity < minimum) {
    FSegments.pop_back();  // prepared earlier but never written: no empty segment is kept inside
  }
  if (FSegments.empty() || FSegments.back().capacity - FSegments.back().used < minimum) {
    // A fresh segment; what is left free in the previous one stays unused rather than splitting
    // the caller's write across two blocks.
    Segment segment;
    // A small first segment (SetFirstSegmentSize) is followed by a normal one, and that by large
    // ones.
    const bool large =
        (!FSegments.empty() && FSegments.back().capacity >= kSegmentSize) || minimum > kSegmentSize;
    const std::size_t normal = FSegments.empty() ? FFirstSegment : kSegmentSize;
    segment.capacity = std::max(large ? kLargeSegmentSize : normal, minimum);
    const std::size_t alignment = large ? kHugePageSize : alignof(std::max_align_t);
    segment.data = std::unique_ptr<char, AlignedDelete>(
        static_cast<char*>(::operator new (segment.capacity, std::align_val_t{alignment})),
        AlignedDelete{alignment});
#ifdef __linux__
    // Only a hint: without transparent huge pages the segment simply stays in small pages.
    if (large) madvise(segment.data.get(), segment.capacity, MADV_HUGEPAGE);
#endif
    segment.start = FSize;
    FSegments.push_back(std::move(segment));
  }
  Segment& last = FSegments.back();
  return {last.data.get() + last.used, last.capacity - last.used};
}

void TBodyBuffer::CommitAppend(std::size_t count) {
  if (count == 0) return;
  if (FSegments.empty() || FSegments.back().capacity - FSegments.back().used < count) {
    throw std::logic_error("TBodyBuffer::CommitAppend beyond the prepared space");
  }
  FSegments.back().used += count;
  FSize += count;
}

void TBodyBuffer::Append(const void* data, std::size_t count) {
  const char* from = static_cast<const char*>(data);
  while (count > 0) {
    std::span<char> space = PrepareAppend(1);
    const std::size_t n = std::min(count, space.size());
    std::memcpy(space.data(), from, n);
    CommitAppend(n);
    from += n;
    count -= n;
  }
}

void TBodyBuffer::Clear() {
  FSegments.clear();
  FSize = 0;
  FPosition = 0;
}

std::size_t TBodyBuffer::SegmentAt(std::size_t position) const noexcept {
  // The last segment whose start is at or before the position. Empty segments cannot occur
  // before the last one, since a segment is only added when bytes are about to be written.
  auto it = std::upper_bound(FSegments.begin(), FSegments.end(), position,
                             [](std::size_t p, const Segment& s) { return p < s.start; });
  return static_cast<std::size_t>(it - FSegments.begin()) - 1;
}

std::size_t TBodyBuffer::Read(void* into, std::size_t count) {
  char* to = static_cast<char*>(into);
  std::size_t copied = 0;
  if (FPosition >= FSize || count == 0) return 0;
  std::size_t index = SegmentAt(FPosition);
  while (copied < count && index < FSegments.size()) {
    const Segment& segment = FSegments[index];
    const std::size_t offset = FPosition - segment.start;
    if (offset >= segment.used) {
      ++index;
      continue;
    }
    const std::size_t n = std::min(count - copied, segment.used - offset);
    std::memcpy(to + copied, segment.data.get() + offset, n);
    copied += n;
    FPosition += n;
  }
  return copied;
}

std::vector<std::span<const char>> TBodyBuffer::RemainingPieces() const {
  std::vector<std::span<const char>> pieces;
  if (FPosition >= FSize) return pieces;
  for (std::size_t index = SegmentAt(FPosition); index < FSegments.size(); ++index) {
    const Segment& segment = FSegments[index];
    const std::size_t offset = FPosition > segment.start ? FPosition - segment.start : 0;
    if (offset < segment.used) {
      pieces.emplace_back(segment.data.get() + offset, segment.used - offset);
    }
  }
  return pieces;
}

}  // namespace vornak::http
