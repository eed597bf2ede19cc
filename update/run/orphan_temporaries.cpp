/*
 * Sorts the list's paths by folder, walks the tree once and removes temporary files that no entry
 * in the same folder accounts for. The choice is made on names alone, apart from the removal
 * itself.
 */
#include "update/run/orphan_temporaries.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/fs/folder_walk.h"
#include "platform/fs/local_files.h"
#include "platform/fs/replacing_file.h"
#include "platform/text/ascii.h"
#include "update/run/kept_partial.h"

namespace vornak {

namespace {

// Where the name of a path starts: after its last folder separator.
std::size_t NameStart(const std::string& path) {
  // A path ending in a separator yields its own size, meaning no name; one without separators
  // yields 0.
  std::size_t start = path.size();
  while (start > 0 && !fs::IsFolderSeparator(path[start - 1])) --start;
  return start;
}

}  // namespace

std::vector<std::string> OrphanedTemporaries(const std::vector<std::string>& files,
                                             const std::vector<std::string>& listed) {
  std::unordered_set<std::string> kept;
  for (const std::string& name : listed) {
    const std::string temporary = fs::TemporaryPathFor(name);
    if (temporary.empty()) continue;
    kept.insert(AsciiLower(temporary));
    // A download kept for resuming is the temporary file and its record.
    kept.insert(AsciiLower(PartialRecordPathFor(name)));
  }
  std::vector<std::string> orphaned;
  for (const std::string& name : files) {
    if (fs::IsTemporaryName(name) && !kept.contains(AsciiLower(name))) orphaned.push_back(name);
  }
  return orphaned;
}

void RemoveOrphanedTemporaries(const std::string& programDir,
                               const std::vector<std::string>& listedPaths) {
  // Keys are lower-cased folders with their separator: "/a/Images/x.dds" files "x.dds" under
  // "/a/images/".
  std::unordered_map<std::string, std::vector<std::string>> listedByFolder;
  for (const std::string& path : listedPaths) {
    const std::size_t nameStart = NameStart(path);
    if (nameStart == path.size()) continue;
    listedByFolder[AsciiLower(path.substr(0, nameStart))].push_back(path.substr(nameStart));
  }
  // In a folder without entries, every temporary name is an orphan.
  static const std::vector<std::string> kNone;
  fs::ForEachFolder(
      programDir, [&](const std::string& folder, const std::vector<std::string>& files) {
        const auto listed = listedByFolder.find(AsciiLower(folder));
        for (const std::string& name :
             OrphanedTemporaries(files, listed == listedByFolder.end() ? kNone : listed->second)) {
          // The folder is spelt as the walk gave it, not as the lower-cased key, which could name
          // another folder where case matters.
          fs::RemoveFileQuietly(folder + name);
        }
      });
}

}  // namespace vornak
