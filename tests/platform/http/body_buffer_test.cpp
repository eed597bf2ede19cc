#include "platform/http/body_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vornak::http {
namespace {

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return s;
}

std::string ReadAll(TBodyBuffer& buffer, std::size_t chunk) {
  std::string out;
  std::string piece(chunk, '\0');
  while (std::size_t n = buffer.Read(piece.data(), piece.size())) out.append(piece, 0, n);
  return out;
}

std::string JoinPieces(const TBodyBuffer& buffer) {
  std::string out;
  for (auto piece : buffer.RemainingPieces()) out.append(piece.data(), piece.size());
  return out;
}

TEST(BodyBuffer, EmptyReadsNothing) {
  TBodyBuffer buffer;
  char c = 'x';
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Read(&c, 1), 0u);
  EXPECT_TRUE(buffer.RemainingPieces().empty());
}

TEST(BodyBuffer, AppendAcrossSegmentsReadsBackInOrder) {
  const std::string data =
      Pattern(TBodyBuffer::kSegmentSize + 2 * TBodyBuffer::kLargeSegmentSize + 12345);
  TBodyBuffer buffer;
  // Uneven appends so that writes straddle segment ends.
  std::size_t at = 0;
  for (std::size_t step = 1; at < data.size(); step = step * 7 % 500009 + 1) {
    const std::size_t n = std::min(step, data.size() - at);
    buffer.Append(data.data() + at, n);
    at += n;
  }
  ASSERT_EQ(buffer.Size(), data.size());
  EXPECT_EQ(JoinPieces(buffer), data);
  EXPECT_EQ(buffer.RemainingPieces().size(), 4u);
  EXPECT_EQ(ReadAll(buffer, 65537), data);
  EXPECT_EQ(buffer.Position(), data.size());
  buffer.Rewind();
  EXPECT_EQ(ReadAll(buffer, 3), data.substr(0, data.size()));
}

TEST(BodyBuffer, PrepareAndCommitWriteInPlace) {
  TBodyBuffer buffer;
  std::span<char> space = buffer.PrepareAppend(10);
  ASSERT_GE(space.size(), TBodyBuffer::kSegmentSize);
  std::memcpy(space.data(), "hello", 5);
  buffer.CommitAppend(5);
  // Asking for more than the rest of the segment starts a new one; the first keeps its bytes.
  space = buffer.PrepareAppend(TBodyBuffer::kSegmentSize);
  ASSERT_GE(space.size(), TBodyBuffer::kSegmentSize);
  std::memcpy(space.data(), " world", 6);
  buffer.CommitAppend(6);
  EXPECT_EQ(buffer.Size(), 11u);
  EXPECT_EQ(buffer.RemainingPieces().size(), 2u);
  EXPECT_EQ(JoinPieces(buffer), "hello world");
  EXPECT_THROW(buffer.CommitAppend(TBodyBuffer::kLargeSegmentSize), std::logic_error);
}

TEST(BodyBuffer, PreparedButUnwrittenSpaceLeavesNoEmptyPiece) {
  TBodyBuffer buffer;
  buffer.PrepareAppend(1);
  buffer.PrepareAppend(3 * TBodyBuffer::kSegmentSize);
  buffer.Append("ab", 2);
  EXPECT_EQ(buffer.RemainingPieces().size(), 1u);
  EXPECT_EQ(JoinPieces(buffer), "ab");
}

TEST(BodyBuffer, SeekPositionsReadsAndPieces) {
  const std::string data = Pattern(2 * TBodyBuffer::kSegmentSize + 100);
  TBodyBuffer buffer;
  buffer.Append(data.data(), data.size());
  for (std::size_t at :
       {std::size_t{0}, std::size_t{1}, TBodyBuffer::kSegmentSize - 1, TBodyBuffer::kSegmentSize,
        TBodyBuffer::kSegmentSize + 1, data.size() - 1}) {
    SCOPED_TRACE(at);
    buffer.Seek(at);
    EXPECT_EQ(buffer.Position(), at);
    EXPECT_EQ(JoinPieces(buffer), data.substr(at));
    EXPECT_EQ(buffer.Position(), at);  // RemainingPieces leaves the position alone
    char two[2] = {};
    const std::size_t n = buffer.Read(two, 2);
    EXPECT_EQ(std::string(two, n), data.substr(at, 2));
  }
  buffer.Seek(data.size() + 50);
  EXPECT_EQ(buffer.Position(), data.size());
  EXPECT_TRUE(buffer.RemainingPieces().empty());
}

TEST(BodyBuffer, ClearAndMoveKeepTheContract) {
  TBodyBuffer buffer;
  buffer.Append("abc", 3);
  TBodyBuffer moved = std::move(buffer);
  EXPECT_EQ(moved.Size(), 3u);
  EXPECT_EQ(JoinPieces(moved), "abc");
  moved.Seek(2);
  moved.Clear();
  EXPECT_EQ(moved.Size(), 0u);
  EXPECT_EQ(moved.Position(), 0u);
  moved.Append("z", 1);
  EXPECT_EQ(JoinPieces(moved), "z");
}

}  // namespace
}  // namespace vornak::http
