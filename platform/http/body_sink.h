// Where a response body goes while it arrives: the client asks a sink for free space, reads into
// it and commits what arrived. A memory sink keeps the body in a TBodyBuffer; a caller may give
// its own (a file, say) so that a large body is never held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/http/body_buffer.h"
#include "platform/http/response_parser.h"

namespace vornak::http {

class ABodySink {
 public:
  virtual ~ABodySink() = default;
  // The body of the final response begins; `length` is its Content-Length when it has one.
  // A request asked again from its start begins its body again: what came before is dropped.
  virtual void Begin(std::optional<std::uint64_t> length) = 0;
  // The same with the final response's whole head, for a sink that needs more of it than the
  // length (whether a 206 continues the bytes it holds); by default Begin with the length. It may
  // throw EHttpError to refuse the body: the transfer then fails with it.
  virtual void BeginResponse(const TResponseHead& head) { Begin(head.contentLength); }
  // Free space of at least `minimum` bytes (1 or more) for the next bytes of the body; the bytes
  // written there count once Commit is called with their number.
  virtual std::span<char> Space(std::size_t minimum) = 0;
  virtual void Commit(std::size_t count) = 0;
  // Copies the bytes in through Space and Commit.
  void Write(const char* data, std::size_t count);
};

// The body in memory, in segments that grow without copying (TBodyBuffer).
class TMemorySink : public ABodySink {
 public:
  // The first segment holds at most this much unless the body's length asks for more: small
  // bodies, the most of them, take little memory each.
  static constexpr std::size_t kFirstSegment = std::size_t{64} << 10;

  void Begin(std::optional<std::uint64_t> length) override;
  std::span<char> Space(std::size_t minimum) override;
  void Commit(std::size_t count) override { FBody.CommitAppend(count); }

  TBodyBuffer& Body() { return FBody; }
  const TBodyBuffer& Body() const { return FBody; }
  TBodyBuffer Take() { return std::move(FBody); }

 private:
  TBodyBuffer FBody;
};

// Bytes that nobody keeps (a relocation's body, an error page), read through a small buffer.
class TDiscardSink : public ABodySink {
 public:
  void Begin(std::optional<std::uint64_t>) override {}
  std::span<char> Space(std::size_t minimum) override;
  void Commit(std::size_t) override {}

 private:
  std::vector<char> FScratch;
};

}  // namespace vornak::http
