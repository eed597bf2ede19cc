#include "update/run/store_stream.h"

#include <algorithm>
#include <cstring>

#include "platform/text/ascii.h"
#include "update/hash/hash.h"

namespace vornak {

namespace {

// The text from the path's last full stop on, unless a separator or drive colon follows it.
std::string_view ExtensionOf(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  if (path.find_first_of("\\/:", dot) != std::string_view::npos) return {};
  return path.substr(dot);
}

}  // namespace

TRunningMd5::TRunningMd5() {
  MD5InitState(FState);
}

void TRunningMd5::Add(const char* data, std::size_t count) {
  FTotal += static_cast<std::int64_t>(count);
  if (FTailLength > 0) {
    const std::size_t take = std::min(count, sizeof FTail - FTailLength);
    std::memcpy(FTail + FTailLength, data, take);
    FTailLength += take;
    data += take;
    count -= take;
    if (FTailLength < sizeof FTail) return;
    MD5TransformBlock(FState, FTail);
    FTailLength = 0;
  }
  const std::size_t whole = count - count % MD5BlockSize;
  for (std::size_t done = 0; done < whole;) {
    const std::size_t step = std::min<std::size_t>(whole - done, 1u << 30);
    MD5TransformBlocks(FState, data + done, static_cast<std::int32_t>(step));
    done += step;
  }
  std::memcpy(FTail, data + whole, count - whole);
  FTailLength = count - whole;
}

std::string TRunningMd5::Finish() {
  MD5FinishState(FState, FTail, static_cast<std::int32_t>(FTailLength), FTotal);
  return MD5DigestText(FState);
}

bool TStoreStream::Open(const std::string& path, bool keepDigest) {
  FPath = path;
  FFailed = false;
  FReason.clear();
  FHeadLength = 0;
  FDigest.reset();
  if (keepDigest) FDigest.emplace();
  // Only an ".xml" body is looked at for its byte order mark.
  FAt = AsciiLower(ExtensionOf(path)) == ".xml" ? EAt::Head : EAt::Rest;
  FFile.emplace();
  FOpen = FFile->Open(path);
  if (!FOpen) {
    FReason = FFile->FailureReason();
    FFile.reset();
  }
  return FOpen;
}

void TStoreStream::Emit(const char* data, std::size_t count) {
  if (count == 0 || FFailed) return;
  if (FDigest) FDigest->Add(data, count);
  if (!FFile->Write(data, count)) {
    FFailed = true;
    FReason = FFile->FailureReason();
  }
}

void TStoreStream::Feed(const char* data, std::size_t count) {
  while (count > 0) {
    switch (FAt) {
      case EAt::Head:
        // Only whole calls reach here: Write gathers the first three bytes first.
        return;
      case EAt::FirstLine: {
        // A LF ends the line and is kept; a CR becomes one LF with the byte after it dropped.
        const char* end = data;
        while (end != data + count && *end != '\n' && *end != '\r') ++end;
        if (end == data + count) {
          Emit(data, count);
          return;
        }
        if (*end == '\n') {
          Emit(data, static_cast<std::size_t>(end - data) + 1);
          FAt = EAt::Rest;
        } else {
          Emit(data, static_cast<std::size_t>(end - data));
          Emit("\n", 1);
          FAt = EAt::AfterCarriageReturn;
        }
        const std::size_t used = static_cast<std::size_t>(end - data) + 1;
        data += used;
        count -= used;
        break;
      }
      case EAt::AfterCarriageReturn:
        ++data;
        --count;
        FAt = EAt::Rest;
        break;
      case EAt::Rest:
        Emit(data, count);
        return;
    }
  }
}

void TStoreStream::Write(const char* data, std::size_t count) {
  if (!FOpen) return;
  if (FAt == EAt::Head) {
    const std::size_t take = std::min(count, sizeof FHead - FHeadLength);
    std::memcpy(FHead + FHeadLength, data, take);
    FHeadLength += take;
    data += take;
    count -= take;
    if (FHeadLength < sizeof FHead) return;
    const bool marked = static_cast<unsigned char>(FHead[0]) == 0xEF &&
                        static_cast<unsigned char>(FHead[1]) == 0xBB &&
                        static_cast<unsigned char>(FHead[2]) == 0xBF;
    FAt = marked ? EAt::FirstLine : EAt::Rest;
    Feed(FHead, sizeof FHead);
  }
  Feed(data, count);
}

TStoreOutcome TStoreStream::Commit(std::optional<std::string_view> expectedDigest,
                                   std::string* reason) {
  const auto failed = [&] {
    if (reason != nullptr) *reason = FReason;
    return TStoreOutcome::Failed;
  };
  if (!FOpen) return failed();
  FOpen = false;
  // An ".xml" body of fewer than three bytes, or a first line cut after its carriage return.
  const bool incomplete = FAt == EAt::Head || FAt == EAt::AfterCarriageReturn;
  if (FFailed || incomplete) {
    FFile.reset();
    return failed();
  }
  if (expectedDigest && FDigest && FDigest->Finish() != AsciiLower(*expectedDigest)) {
    Discard();
    return TStoreOutcome::DigestMismatch;
  }
  const bool stored = FFile->Commit();
  if (!stored) FReason = FFile->FailureReason();
  FFile.reset();
  return stored ? TStoreOutcome::Stored : failed();
}

void TStoreStream::Discard() {
  FOpen = false;
  // Dropping the replacing file before its commit removes the temporary file.
  FFile.reset();
}

}  // namespace vornak
