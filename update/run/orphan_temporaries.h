// The temporary files a store left behind for files the list no longer has. A store cut off (a
// kill, a crash, a power cut) leaves its temporary file beside the target, and the next store of
// that entry removes it; once the entry has left the list nothing would, and a 20 MiB one would
// stay for good. At the end of a pass the add-on folder's tree is walked and those are removed:
// only names of the form the updater gives its stored files' temporary files
// (fs::TemporaryPathFor), and only where no entry of the list has that temporary name. No other
// file is touched.
#pragma once

#include <string>
#include <vector>

namespace vornak {

// Of `files`, the names of the regular files in one folder, those to remove: the temporary
// names (fs::IsTemporaryName) that are neither the temporary name of any of `listed`, the names
// the list's entries have in that folder, nor the record of a download kept for it
// (update/run/kept_partial.h). Names are compared without regard to ASCII letter case, so
// that an entry whose name differs only in case keeps its temporary file.
std::vector<std::string> OrphanedTemporaries(const std::vector<std::string>& files,
                                             const std::vector<std::string>& listed);

// Walks the tree of `programDir` (with its trailing separator) and removes, in each folder, what
// OrphanedTemporaries names; `listedPaths` are the local paths of the list's entries as the pass
// resolved them. Folders are matched without regard to ASCII letter case too.
void RemoveOrphanedTemporaries(const std::string& programDir,
                               const std::vector<std::string>& listedPaths);

}  // namespace vornak
