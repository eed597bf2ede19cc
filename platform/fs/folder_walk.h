// Walking the folders of a tree, for the clean-up at the end of a pass: each folder of the tree is
// listed once, with the names of the regular files in it. The walk stays inside the tree: a link
// to a folder (on Windows any reparse point: a junction, a mount point) is not followed, and a
// link is not given as a file. A folder that cannot be read is passed over.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vornak::fs {

// Calls `visit` for `root` (an existing folder with its trailing separator) and for every folder
// below it, each with its path (trailing separator included) and the names of its regular files,
// in no particular order. Names are 8-bit text in the system code page; on Windows a name that
// cannot be written in it is left out.
void ForEachFolder(const std::string& root,
                   const std::function<void(const std::string& folder,
                                            const std::vector<std::string>& files)>& visit);

// Removes the file at `path`. Errors are ignored: the caller has nothing to do about them.
void RemoveFileQuietly(const std::string& path);

}  // namespace vornak::fs
