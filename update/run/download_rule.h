// The one rule that says whether an entry's file must be downloaded, from plain values: what is
// at the local path, its digest, the list's digest, the protection choice and the path. The turn
// of an entry decides with it, and the transfers made ahead of the turn guess with it from what
// a helper found earlier; no other code decides this.
#pragma once

#include <string_view>

namespace vornak {

// What is at an entry's local path.
enum class TLocalCopy {
  None,        // no regular file (nothing, or a folder, FIFO, device or socket)
  File,        // a regular file, whose digest was computed
  Unreadable,  // a regular file whose digest could not be computed
};

struct TDownloadRuling {
  bool download = false;
  // A changed layout file kept as it is under the protection choice: its " - Protected" line.
  bool isProtected = false;
  bool operator==(const TDownloadRuling&) const = default;
};

// The layout file of the game's map window, kept under the protection choice.
inline constexpr std::string_view kProtectedName = "eq2ui_mainhud_map.xml";

// The list's digest "exist" (any letter case): the file only has to be there.
bool OnlyMustExist(std::string_view listDigest);

// A missing file is downloaded (an "exist" entry's too). A file whose digest differs from the
// list's (without regard to ASCII letter case) is downloaded, unless the entry only has to exist
// or the protection choice is on and the lower-cased path contains kProtectedName anywhere; the
// latter is protected. A file that matches, and one that cannot be read, is not downloaded.
TDownloadRuling RuleOnDownload(TLocalCopy copy, std::string_view localDigest,
                               std::string_view listDigest, bool protection,
                               std::string_view localPath);

}  // namespace vornak
