/*
 * Settles whether a file is downloaded by tests in a fixed order, where the first that applies
 * decides.
 */
#include "update/run/download_rule.h"

#include <string>

#include "platform/text/ascii.h"

namespace vornak {

bool OnlyMustExist(std::string_view listDigest) {
  return AsciiIEquals(listDigest, "exist");
}

TDownloadRuling RuleOnDownload(TLocalCopy copy, std::string_view localDigest,
                               std::string_view listDigest, bool protection,
                               std::string_view localPath) {
  switch (copy) {
    case TLocalCopy::None:
      return {true, false};
    case TLocalCopy::Unreadable:
      return {false, false};
    case TLocalCopy::File:
      break;
  }
  // Tested before protection, so an unchanged layout file is not marked protected.
  if (AsciiIEquals(localDigest, listDigest)) return {false, false};
  // Only the path is lower-cased, so kProtectedName must itself stay lower case to match.
  if (protection && AsciiLower(localPath).find(kProtectedName) != std::string::npos) {
    return {false, true};
  }
  return {!OnlyMustExist(listDigest), false};
}

}  // namespace vornak
