// Where the pass keeps each listed file on this machine: the program directory, the entry's
// LocalPath and FileName joined with the native separator ("/" and "\" in either field both
// count as one), each component spelt as it already exists on disk when only its letter case
// differs. Also the add-on's standard folders, made at the start of a pass.
#pragma once

#include <string>
#include <string_view>

#include "platform/fs/case_insensitive_paths.h"

namespace vornak {

// Whether a folder is at `path` (links followed).
bool DirectoryExists(const std::string& path);

// The text with every "/" and "\" turned into the native separator.
std::string ToNativeSeparators(std::string_view text);

// One pass's view of the local add-on tree. Runs on the pass's thread only.
class TLocalPaths {
 public:
  // `programDir`: the add-on folder with its trailing separator.
  explicit TLocalPaths(std::string programDir);

  // Program directory + LocalPath + FileName, as described above.
  std::string LocalPath(std::string_view localPath, std::string_view fileName);

  // Creates, in order, whichever of "vornak/", "images", "images/icons" and "images/maps" does
  // not exist as a folder (one level each). Throws fs::EInOutError when one cannot be made.
  void PrepareStandardFolders();

  // Makes the folders that `path` (a path LocalPath returned) needs below the add-on folder and
  // that do not exist yet, outermost first, so that a list may name folders of its own
  // ("images/maps/zone1/"). Nothing outside the add-on folder is ever made (LocalPath never
  // leaves it). Throws fs::EInOutError when one cannot be made (a file in the way, no right).
  void MakeFoldersFor(const std::string& path);

  // Removes the temporary file an earlier, cut-off store left for `path` (a path LocalPath
  // returned), and the record of a body kept there for resuming. Asks the file system only
  // when the folder's listing shows one.
  void RemoveStaleTemporary(const std::string& path);

  // A file was just stored at `path` (a path LocalPath returned).
  void NoteStored(const std::string& path) { FPaths.NoteAdded(path); }

 private:
  fs::TCaseInsensitivePaths FPaths;
};

}  // namespace vornak
