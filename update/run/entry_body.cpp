#include "update/run/entry_body.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace vornak {

namespace {

constexpr std::size_t kScratchSize = std::size_t{64} << 10;

// Frees a vector's buffer (an assignment of {} keeps its capacity).
void Release(std::vector<char>& buffer) {
  std::vector<char>().swap(buffer);
}

}  // namespace

bool TBodyBudget::Take(std::size_t bytes) {
  std::size_t used = FUsed.load();
  do {
    if (bytes > FLimit - used) return false;
  } while (!FUsed.compare_exchange_weak(used, used + bytes));
  std::size_t peak = FPeak.load();
  while (used + bytes > peak && !FPeak.compare_exchange_weak(peak, used + bytes)) {
  }
  return true;
}

TEntryBody::TEntryBody(std::string path, bool keepDigest, std::function<void()> beforeFile)
    : FPath(std::move(path)), FKeepDigest(keepDigest), FBeforeFile(std::move(beforeFile)) {}

TEntryBody::~TEntryBody() {
  GiveBack();
}

void TEntryBody::GiveBack() {
  if (FBudget != nullptr && FCharged > 0) FBudget->Give(FCharged);
  FCharged = 0;
  FOffered = 0;
}

void TEntryBody::Ended() {
  Release(FScratch);
  if (FKept) FKept->Ended();
}

void TEntryBody::KeepWhenCut(std::string address, std::string md5,
                             std::function<void(std::uint64_t)> onKept) {
  FKept.emplace(FPath, std::move(address), std::move(md5));
  FOnKept = std::move(onKept);
}

std::string TEntryBody::RequestFields() {
  FRefetch = false;
  return FKept ? FKept->Prepare() : std::string();
}

void TEntryBody::BeginResponse(const http::TResponseHead& head) {
  if (FKept && (FKept->AskedForRest() || FKept->Keeps(head)) && FolderReady()) {
    // What a kept body holds stays: it may be what this answer continues.
    FIntoKept = false;
    DropStored();
    FKept->BeginResponse(head);  // may refuse the body: ERangeRefused
    if (FKept->Keeping() || FKept->ResumedFrom() > 0) {
      FIntoKept = true;
      FOnFile = true;
      if (FKept->ResumedFrom() > 0 && FOnKept) FOnKept(FKept->ResumedFrom());
      return;
    }
    // A 200 to a request for the rest that is not worth keeping: stored as any other body.
    FKept->Cut();
  }
  Begin(head.contentLength);
}

void TEntryBody::Begin(std::optional<std::uint64_t> length) {
  Drop();
  FMemory.Begin(length);
  if (length && *length > kMemoryLimit) MoveToFile();
}

bool TEntryBody::FolderReady() {
  if (FBeforeFile && !FBeforeFileError) {
    try {
      FBeforeFile();
    } catch (...) {
      FBeforeFileError = std::current_exception();
    }
  }
  return !FBeforeFileError;
}

void TEntryBody::MoveToFile() {
  FOnFile = true;
  if (!FolderReady() || !FStream.Open(FPath, FKeepDigest)) {
    FFileFailed = true;
  } else {
    http::TBodyBuffer& body = FMemory.Body();
    body.Rewind();
    for (const std::span<const char> piece : body.RemainingPieces()) {
      FStream.Write(piece.data(), piece.size());
    }
  }
  FMemory.Body().Clear();
  GiveBack();
  FScratch.resize(kScratchSize);
}

std::span<char> TEntryBody::Space(std::size_t minimum) {
  if (FIntoKept) return FKept->Space(minimum);
  if (!FOnFile && FMemory.Body().Size() + minimum > kMemoryLimit) MoveToFile();
  if (!FOnFile) {
    // Never more than the limit in memory: the space offered ends at it.
    const std::span<char> space = FMemory.Space(minimum);
    const std::size_t room = kMemoryLimit - FMemory.Body().Size();
    std::size_t offer = std::min(space.size(), room);
    if (FBudget == nullptr) return space.first(offer);
    // Under a budget, only what it gives: space offered before and not filled goes back first.
    if (FOffered > 0) {
      FBudget->Give(FOffered);
      FCharged -= FOffered;
      FOffered = 0;
    }
    offer = std::min(offer, std::max(minimum, kChargeStep));
    if (FBudget->Take(offer)) {
      FCharged += offer;
      FOffered = offer;
      return space.first(offer);
    }
    // No room in memory for it: the body goes on in its temporary file.
    MoveToFile();
  }
  if (FScratch.size() < minimum) FScratch.resize(minimum);
  return {FScratch.data(), FScratch.size()};
}

void TEntryBody::Commit(std::size_t count) {
  if (FIntoKept) {
    FKept->Commit(count);
    return;
  }
  if (!FOnFile) {
    FMemory.Commit(count);
    if (FBudget != nullptr) {
      const std::size_t unused = FOffered > count ? FOffered - count : 0;
      FBudget->Give(unused);
      FCharged -= unused;
      FOffered = 0;
    }
    return;
  }
  if (!FFileFailed) FStream.Write(FScratch.data(), count);
}

TStoreOutcome TEntryBody::Store(std::optional<std::string_view> expectedDigest,
                                std::string* reason) {
  if (FIntoKept) {
    FIntoKept = false;
    switch (FKept->Store(expectedDigest)) {
      case TKeptDownload::TOutcome::Stored:
        return TStoreOutcome::Stored;
      case TKeptDownload::TOutcome::Failed:
        return TStoreOutcome::Failed;
      case TKeptDownload::TOutcome::DigestMismatch:
        break;
    }
    // Continued from kept bytes: fetched again whole. Else a signed list's body that is not the
    // one it names, as for a body stored at once.
    if (FKept->ResumedFrom() > 0) {
      FRefetch = true;
      return TStoreOutcome::Failed;
    }
    return TStoreOutcome::DigestMismatch;
  }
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
  if (FIntoKept) {
    FIntoKept = false;
    FKept->Cut();
  }
  DropStored();
}

void TEntryBody::DropStored() {
  FStream.Discard();
  FMemory.Body().Clear();
  FOnFile = false;
  FFileFailed = false;
  FBeforeFileError = nullptr;
  GiveBack();
  Release(FScratch);
}

}  // namespace vornak
