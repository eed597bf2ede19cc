// The Windows side: the file system already ignores letter case, so paths are only joined and
// nothing is listed.
#include "platform/fs/case_insensitive_paths.h"

namespace vornak::fs {

std::string TCaseInsensitivePaths::ResolveComponent(const std::string& folder,
                                                    std::string_view name) {
  std::string path = folder;
  path += name;
  return path;
}

bool TCaseInsensitivePaths::MayExist(const std::string&) {
  return true;
}

void TCaseInsensitivePaths::NoteAdded(const std::string&) {}

void TCaseInsensitivePaths::Forget() {
  FFolders.clear();
}

}  // namespace vornak::fs
