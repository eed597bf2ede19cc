#include "update/run/store_file.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "update/run/store_stream.h"

namespace vornak {

namespace {

// Stores the body through the stream that stores bodies while they arrive, so that both ways
// follow one set of rules; with an expected digest, commits only when the stored bytes have it.
TStoreOutcome StoreBody(http::TBodyBuffer& body, const std::string& path,
                        std::optional<std::string_view> expectedDigest, std::string* reason) {
  try {
    TStoreStream stream;
    if (!stream.Open(path, expectedDigest.has_value())) {
      if (reason != nullptr) *reason = stream.FailureReason();
      return TStoreOutcome::Failed;
    }
    body.Rewind();
    for (const std::span<const char> piece : body.RemainingPieces()) {
      stream.Write(piece.data(), piece.size());
    }
    return stream.Commit(expectedDigest, reason);
  } catch (...) {
    // Storing reports failure by its result only (e.g. no memory for a path).
    return TStoreOutcome::Failed;
  }
}

}  // namespace

bool SaveDownloadedFile(http::TBodyBuffer& body, const std::string& path, std::string* reason) {
  return StoreBody(body, path, std::nullopt, reason) == TStoreOutcome::Stored;
}

TStoreOutcome SaveVerifiedFile(http::TBodyBuffer& body, const std::string& path,
                               std::string_view expectedDigest, std::string* reason) {
  return StoreBody(body, path, expectedDigest, reason);
}

}  // namespace vornak
