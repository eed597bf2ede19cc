#include "platform/http/body_sink.h"

#include <algorithm>
#include <cstring>

namespace vornak::http {

void ABodySink::Write(const char* data, std::size_t count) {
  while (count > 0) {
    const std::span<char> space = Space(1);
    const std::size_t take = std::min(space.size(), count);
    std::memcpy(space.data(), data, take);
    Commit(take);
    data += take;
    count -= take;
  }
}

void TMemorySink::Begin(std::optional<std::uint64_t> length) {
  FBody.Clear();
  std::size_t first = kFirstSegment;
  if (length && *length > 0 && *length <= TBodyBuffer::kSegmentSize) {
    first = static_cast<std::size_t>(*length);
  } else if (length && *length > TBodyBuffer::kSegmentSize) {
    first = TBodyBuffer::kSegmentSize;
  }
  FBody.SetFirstSegmentSize(first);
}

std::span<char> TMemorySink::Space(std::size_t minimum) {
  return FBody.PrepareAppend(minimum);
}

std::span<char> TDiscardSink::Space(std::size_t minimum) {
  if (FScratch.size() < std::max<std::size_t>(minimum, 16 << 10)) {
    FScratch.resize(std::max<std::size_t>(minimum, 16 << 10));
  }
  return {FScratch.data(), FScratch.size()};
}

}  // namespace vornak::http
