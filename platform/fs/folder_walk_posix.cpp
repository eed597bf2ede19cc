/*
 * Walks the tree with a list of folders still to read instead of recursion, so depth costs no call
 * stack. A folder's subfolders join that list while its files are gathered, and the visitor runs
 * once the folder is read and closed.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/fs/folder_walk.h"

namespace vornak::fs {

void ForEachFolder(const std::string& root,
                   const std::function<void(const std::string& folder,
                                            const std::vector<std::string>& files)>& visit) {
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) continue;
    std::vector<std::string> files;
    while (const dirent* item = ::readdir(directory)) {
      const std::string_view name = item->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = item->d_type;
      if (type == DT_UNKNOWN) {
        // Some file systems do not say in the listing; lstat does, links not followed.
        struct stat info {};
        if (::lstat((folder + std::string(name)).c_str(), &info) != 0) continue;
        // Anything that is neither file nor folder is marked as a link, a type the branches below
        // pass over.
        type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
      }
      if (type == DT_REG) {
        files.emplace_back(name);
      } else if (type == DT_DIR) {
        pending.push_back(folder + std::string(name) + "/");
      }
    }
    ::closedir(directory);
    // The listing is closed by now, so the visitor may remove files without disturbing it.
    visit(folder, files);
  }
}

void RemoveFileQuietly(const std::string& path) {
  ::unlink(path.c_str());
}

}  // namespace vornak::fs
