// Finding local files the way Windows finds them: without regard to ASCII letter case. On a
// case-sensitive file system each component of a relative path is matched against what exists:
// the exact spelling first, then a spelling that differs only in letter case; a component with no
// match keeps the spelling asked for. Each folder is listed once, when first needed, and the
// listing kept, so resolving many paths in few folders costs a table lookup per path and no
// system call. On Windows the file system already matches this way and paths are only joined;
// a folder is listed there only for MayExist.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vornak::fs {

// Not shared between threads. Assumes the folders it has resolved do not change behind its back
// except through NoteAdded and Forget.
class TCaseInsensitivePaths {
 public:
  // `root`: an existing folder with its trailing separator; every path resolved starts with it.
  explicit TCaseInsensitivePaths(std::string root);

  // root + `relative` (native separators), each component spelt as found on disk. Empty
  // components (doubled separators) are dropped; a trailing separator is kept.
  std::string Resolve(std::string_view relative);

  // False only when the folder of `path` (a path Resolve could return) was listed and had no
  // entry of exactly that name: a cheap test before trying to remove something there.
  bool MayExist(const std::string& path);

  // Tells the resolver that a file or folder now exists at `path` (a path Resolve returned).
  void NoteAdded(const std::string& path);
  // Drops everything learned so far, e.g. after folders were created.
  void Forget();

  // The root given, with its trailing separator.
  const std::string& Root() const { return FRoot; }

 private:
  std::string ResolveFolder(std::string_view relativeFolder);
  // folder + name, spelt as found on disk (the system's part: case_insensitive_paths_*.cpp).
  std::string ResolveComponent(const std::string& folder, std::string_view name);

  // A folder's names, listed once. The POSIX side keeps them as spelt on disk and by their
  // lower-cased form; the Windows side keeps them upper-cased by the system's rules (its
  // file systems match names that way), for MayExist only, and leaves byLower empty.
  struct TListing {
    bool listed = false;                                   // false: the folder could not be read
    std::unordered_set<std::string> names;                 // as spelt on disk (POSIX)
    std::unordered_map<std::string, std::string> byLower;  // lower-cased name -> spelling
    void Add(std::string_view name);
  };
  TListing& ListingOf(const std::string& folder);

  std::unordered_map<std::string, TListing> FListings;  // keyed by the folder's resolved path

  std::string FRoot;
  std::unordered_map<std::string, std::string> FFolders;  // relative folder -> resolved folder
};

}  // namespace vornak::fs
