/*
 * Turns a relative path into a full one under the root, resolving the folder part first and the
 * last name after it. Folder results are remembered by the spelling asked for, so further paths in
 * the same folder skip the walk. Each single name goes through ResolveComponent, which is defined
 * per platform.
 */
#include "platform/fs/case_insensitive_paths.h"

#include <utility>

#include "platform/fs/local_files.h"

namespace vornak::fs {

TCaseInsensitivePaths::TCaseInsensitivePaths(std::string root) : FRoot(std::move(root)) {}

// On POSIX "a/b.txt" splits into "a/" and "b.txt". For "a/" the name is empty, and the folder is
// returned with its separator.
std::string TCaseInsensitivePaths::Resolve(std::string_view relative) {
  const std::size_t lastSeparator = relative.rfind(kPathSeparator);
  const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
  std::string folder = ResolveFolder(relative.substr(0, nameStart));
  const std::string_view name = relative.substr(nameStart);
  if (name.empty()) return folder;
  return ResolveComponent(folder, name);
}

std::string TCaseInsensitivePaths::ResolveFolder(std::string_view relativeFolder) {
  if (relativeFolder.empty()) return FRoot;
  const std::string key(relativeFolder);
  if (const auto found = FFolders.find(key); found != FFolders.end()) return found->second;

  std::string folder = FRoot;
  std::size_t start = 0;
  while (start < relativeFolder.size()) {
    std::size_t end = relativeFolder.find(kPathSeparator, start);
    if (end == std::string_view::npos) end = relativeFolder.size();
    const std::string_view component = relativeFolder.substr(start, end - start);
    // "a//b/" yields "a", an empty component and "b"; the empty one adds neither a name nor a
    // separator.
    if (!component.empty()) {
      folder = ResolveComponent(folder, component);
      folder += kPathSeparator;
    }
    start = end + 1;
  }
  FFolders.emplace(key, folder);
  return folder;
}

}  // namespace vornak::fs
