// Files the publisher removed from the add-on: named by the list of the last pass (the kept copy
// of the list, app/list_copy.h) and no longer by the current one. At the end of a clean pass each
// is removed when it is still exactly as that list gave it (its MD5 the list's), so that a file
// the player changed, or made, is never touched, with one log line each. Never a path outside the
// add-on folder (the list reading drops those), never one of the updater's own files, never a
// folder. Without a previous list nothing is removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "update/list/update_list.h"

namespace vornak {

class APassQuestions;
class APassReport;
class TLocalPaths;

// An entry of the previous list: where it is kept, the digest it gave, and whether it names one
// of the updater's own files.
struct TPreviousEntry {
  std::string path;
  std::string md5;
  bool ownFile = false;
};

// Of the previous list's entries, those the current list no longer names, each once: paths are
// compared without regard to ASCII letter case (as the pass finds files), and an entry whose MD5
// is no digest ("exist", anything but 32 hexadecimal digits) or that names one of the updater's
// own files is never one.
std::vector<TPreviousEntry> NoLongerListed(const std::vector<TPreviousEntry>& previous,
                                           const std::vector<std::string>& listed);

// Whether a file is still as the previous list gave it: a regular file whose digest is that MD5
// (either letter case).
bool StillAsPublished(bool isFile, std::string_view digest, std::string_view listedMd5);

// The pass's last step before its closing line: removes what NoLongerListed and StillAsPublished
// name, in the previous list's order, each with the line "PATH - Removed" in blue. A file that
// cannot be read or removed stays, without a line.
void RemoveFilesThePublisherRemoved(APassReport& report, APassQuestions& ask, TLocalPaths& paths,
                                    const TUpdateInfo& previous,
                                    const std::vector<std::string>& listed);

}  // namespace vornak
