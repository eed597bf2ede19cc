// Storing a whole downloaded body at its local path, replacing the old file in one step: the
// same rules as storing a body while it arrives (update/run/store_stream.h), which does the work.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/body_buffer.h"

namespace vornak {

// A store that failed sets `reason` (when given) to the system's reason as a line of its own
// (platform/fs/system_reason.h), or leaves it empty when there is none to give.
bool SaveDownloadedFile(http::TBodyBuffer& body, const std::string& path,
                        std::string* reason = nullptr);

// Storing under a signed list: as SaveDownloadedFile, but the stored bytes (after the first-line
// rewrite) must have the MD5 digest `expectedDigest` (hexadecimal, either case) before they replace
// the old file; otherwise the old file stays as it was.
enum class TStoreOutcome { Stored, Failed, DigestMismatch };
TStoreOutcome SaveVerifiedFile(http::TBodyBuffer& body, const std::string& path,
                               std::string_view expectedDigest, std::string* reason = nullptr);

}  // namespace vornak
