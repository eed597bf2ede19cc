#include "update/run/entry_body.h"

#include <span>
#include <utility>

namespace vornak {

namespace {

constexpr std::size_t kScratchSize = std::size_t{64} << 10;

}  // namespace

TEntryBody::TEntryBody(std::string path, bool keepDigest, std::function<void()> beforeFile)
    : FPath(std::move(path)), FKeepDigest(keepDigest), FBeforeFile(std::move(beforeFile)) {}

void TEntryBody::Begin(std::optional<std::uint64_t> length) {
  Drop();
  FMemory.Begin(length);
  if (length && *length > kMemoryLimit) MoveToFile();
}

void TEntryBody::MoveToFile() {
  FOnFile = true;
  if (FBeforeFile) {
    try {
      FBeforeFile();
    } catch (...) {
      FBeforeFileError = std::current_exception();
    }
  }
  if (FBeforeFileError || !FStream.Open(FPath, FKeepDigest)) {
    FFileFailed = true;
  } else {
    http::TBodyBuffer& body = FMemory.Body();
    body.Rewind();
    for (const std::span<const char> piece : body.RemainingPieces()) {
      FStream.Write(piece.data(), piece.size());
    }
  }
  FMemory.Body().Clear();
  FScratch.resize(kScratchSize);
}

std::span<char> TEntryBody::Space(std::size_t minimum) {
  if (!FOnFile && FMemory.Body().Size() + minimum > kMemoryLimit) MoveToFile();
  if (!FOnFile) {
    // Never more than the limit in memory: the space offered ends at it.
    const std::span<char> space = FMemory.Space(minimum);
    const std::size_t room = kMemoryLimit - FMemory.Body().Size();
    return space.size() > room ? space.first(room) : space;
  }
  if (FScratch.size() < minimum) FScratch.resize(minimum);
  return {FScratch.data(), FScratch.size()};
}

void TEntryBody::Commit(std::size_t count) {
  if (!FOnFile) {
    FMemory.Commit(count);
    return;
  }
  if (!FFileFailed) FStream.Write(FScratch.data(), count);
}

TStoreOutcome TEntryBody::Store(std::optional<std::string_view> expectedDigest,
                                std::string* reason) {
  if (!FOnFile) {
    http::TBodyBuffer& body = FMemory.Body();
    body.Rewind();
    if (expectedDigest) return SaveVerifiedFile(body, FPath, *expectedDigest, reason);
    return SaveDownloadedFile(body, FPath, reason) ? TStoreOutcome::Stored : TStoreOutcome::Failed;
  }
  if (FBeforeFileError) std::rethrow_exception(FBeforeFileError);
  if (FFileFailed) {
    if (reason != nullptr) *reason = FStream.FailureReason();
    return TStoreOutcome::Failed;
  }
  return FStream.Commit(expectedDigest, reason);
}

void TEntryBody::Drop() {
  FStream.Discard();
  FMemory.Body().Clear();
  FOnFile = false;
  FFileFailed = false;
  FBeforeFileError = nullptr;
  FScratch = {};
}

}  // namespace vornak
