#include "update/run/kept_download.h"

#include <cstdio>
#include <utility>

#include "platform/fs/folder_walk.h"
#include "platform/fs/whole_file.h"
#include "platform/http/range_answer.h"
#include "platform/text/ascii.h"
#include "update/hash/file_digest.h"

namespace vornak {
namespace {

constexpr std::size_t kScratchSize = std::size_t{64} << 10;

// Kept bodies are compared with the list's digest before they are stored, so only an entry
// with a digest to compare has its body kept. An ".xml" body is stored with its first line
// rewritten, so what is stored is not what was received; it is not kept either.
bool MayKeepFor(std::string_view target, std::string_view md5) {
  if (md5.size() != 32) return false;
  for (const char c : md5) {
    if (AsciiHexValue(c) < 0) return false;
  }
  return !(target.size() >= 4 && AsciiIEquals(target.substr(target.size() - 4), ".xml"));
}

}  // namespace

bool IsFaultMidBody(std::string_view failure) {
  return failure == http::kCutShortText || failure == http::kTimeoutText ||
         failure.find("(Error #") != std::string_view::npos;
}

TKeptDownload::TKeptDownload(std::string target, std::string address, std::string md5)
    : FTarget(std::move(target)),
      FAddress(std::move(address)),
      FMd5(std::move(md5)),
      FRecordPath(PartialRecordPathFor(FTarget)) {}

TKeptDownload::~TKeptDownload() {
  Cut();
}

void TKeptDownload::Drop() {
  // Opening and dropping a replacement removes its temporary file, whatever is at its name.
  if (FOpen) {
    FFile.reset();
  } else {
    fs::RemoveStaleTemporary(FTarget);
  }
  if (!FRecordPath.empty()) fs::RemoveFileQuietly(FRecordPath);
  FOpen = false;
  FKeeping = false;
  FSize = 0;
}

std::string TKeptDownload::Prepare() {
  FLeftKept = false;
  FAskedFrom = 0;
  FResumedFrom = 0;
  FFailed = false;
  if (!FOpen) {
    // What an earlier pass left: taken up when its record is this entry's and says so.
    std::optional<TPartialRecord> record;
    const std::optional<std::string> text = fs::ReadWholeFile(FRecordPath);
    if (text) record = ParsePartialRecord(*text);
    const std::string temporary = fs::TemporaryPathFor(FTarget);
    const std::optional<std::uint64_t> kept = fs::RegularFileSize(temporary);
    const std::uint64_t offset =
        MayKeepFor(FTarget, FMd5) ? ResumeOffset(record, kept.value_or(0), FAddress, FMd5) : 0;
    if (offset > 0 && FFile.emplace().Reopen(FTarget, offset)) {
      FOpen = true;
      FKeeping = true;
      FRecord = *record;
      FSize = offset;
    } else if (fs::AnythingAt(temporary) || fs::AnythingAt(FRecordPath)) {
      Drop();
    } else {
      // Nothing was left: nothing to remove (a removal takes the folder's lock, and the
      // transfers ahead would take it for every file beside the pass storing in that folder).
      FKeeping = false;
      FSize = 0;
    }
  }
  if (!FKeeping || FSize == 0) return {};
  FAskedFrom = FSize;
  return http::RangeRequestFields(FSize, FRecord.validator);
}

bool TKeptDownload::Keeps(const http::TResponseHead& head) const {
  return MayKeepFor(FTarget, FMd5) && WorthKeeping(head.contentLength, http::RangeValidator(head));
}

void TKeptDownload::StartWhole(const http::TResponseHead& head) {
  FOpen = FFile.emplace().Open(FTarget);
  FFailed = !FOpen;
  FSize = 0;
  FResumedFrom = 0;
  FRecord = {FAddress, FMd5, head.contentLength.value_or(0), http::RangeValidator(head)};
  FKeeping = FOpen && MayKeepFor(FTarget, FMd5) &&
             WorthKeeping(head.contentLength, FRecord.validator) &&
             fs::WriteSmallFile(FRecordPath, PartialRecordText(FRecord));
  if (!FKeeping && !FRecordPath.empty()) fs::RemoveFileQuietly(FRecordPath);
}

void TKeptDownload::BeginResponse(const http::TResponseHead& head) {
  if (FAskedFrom > 0) {
    switch (http::ReadRangeAnswer(head, FAskedFrom, FRecord.length, FRecord.validator)) {
      case http::TRangeAnswer::Append:
        // An answer begun again (a request asked again from its start) continues the kept
        // bytes, not what its first try brought.
        if (FSize != FAskedFrom) {
          if (FOpen) FFile->Keep();
          FOpen = FFile->Reopen(FTarget, FAskedFrom);
          FFailed = !FOpen;
          FSize = FAskedFrom;
        }
        FResumedFrom = FAskedFrom;
        return;
      case http::TRangeAnswer::Whole:
        break;
      case http::TRangeAnswer::Refused:
        Drop();
        throw ERangeRefused();
    }
  }
  StartWhole(head);
}

void TKeptDownload::Begin(std::optional<std::uint64_t> length) {
  http::TResponseHead head;
  head.contentLength = length;
  BeginResponse(head);
}

std::span<char> TKeptDownload::Space(std::size_t minimum) {
  if (FScratch.size() < std::max(minimum, kScratchSize)) {
    FScratch.resize(std::max(minimum, kScratchSize));
  }
  return {FScratch.data(), FScratch.size()};
}

void TKeptDownload::Commit(std::size_t count) {
  if (count == 0 || FFailed) return;
  if (!FOpen || !FFile->Write(FScratch.data(), count)) {
    FFailed = true;
    return;
  }
  FSize += count;
}

TKeptDownload::TOutcome TKeptDownload::Store(std::optional<std::string_view> expectedDigest) {
  if (FFailed || !FOpen) {
    Drop();
    return TOutcome::Failed;
  }
  const bool resumed = FResumedFrom > 0;
  std::optional<std::string_view> wanted = expectedDigest;
  if (resumed && !wanted) wanted = FMd5;
  if (wanted) {
    // The whole file's digest, read back once it is closed: kept bytes and new ones alike.
    FFile->Keep();
    FOpen = false;
    std::string digest;
    try {
      digest = FileDigestText(fs::TemporaryPathFor(FTarget));
    } catch (const std::exception&) {
      digest.clear();
    }
    if (digest != AsciiLower(*wanted)) {
      Drop();
      return TOutcome::DigestMismatch;
    }
    FOpen = FFile->Reopen(FTarget, FSize);
    if (!FOpen) {
      Drop();
      return TOutcome::Failed;
    }
  }
  const bool stored = FFile->Commit();
  FOpen = false;
  FKeeping = false;
  FSize = 0;
  if (!FRecordPath.empty()) fs::RemoveFileQuietly(FRecordPath);
  if (!stored) return TOutcome::Failed;
  return TOutcome::Stored;
}

void TKeptDownload::Cut() {
  FLeftKept = false;
  if (FKeeping && FOpen && !FFailed && FSize > 0 && FSize < FRecord.length) {
    FFile->Keep();
    FOpen = false;
    FKeeping = false;
    FLeftKept = true;
    return;
  }
  if (FOpen || FKeeping) Drop();
}

}  // namespace vornak
