#include "update/run/local_path.h"

#include <utility>

#include "platform/fs/folder_walk.h"
#include "platform/fs/local_files.h"
#include "platform/fs/replacing_file.h"
#include "update/run/kept_partial.h"

namespace vornak {

bool DirectoryExists(const std::string& path) {
  return fs::IsDirectory(path);
}

std::string ToNativeSeparators(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '/' || c == '\\') c = fs::kPathSeparator;
  }
  return out;
}

TLocalPaths::TLocalPaths(std::string programDir) : FPaths(std::move(programDir)) {}

std::string TLocalPaths::LocalPath(std::string_view localPath, std::string_view fileName) {
  std::string relative = ToNativeSeparators(localPath);
  relative += ToNativeSeparators(fileName);
  return FPaths.Resolve(relative);
}

void TLocalPaths::RemoveStaleTemporary(const std::string& path) {
  const std::string temporary = fs::TemporaryPathFor(path);
  if (!temporary.empty() && FPaths.MayExist(temporary)) fs::RemoveStaleTemporary(path);
  // A body kept for resuming has its record beside it.
  const std::string record = PartialRecordPathFor(path);
  if (!record.empty() && FPaths.MayExist(record)) fs::RemoveFileQuietly(record);
}

void TLocalPaths::MakeFoldersFor(const std::string& path) {
  const std::string& root = FPaths.Root();
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return;
  bool made = false;
  for (std::size_t end = path.find(fs::kPathSeparator, root.size()); end != std::string::npos;
       end = path.find(fs::kPathSeparator, end + 1)) {
    const std::string folder = path.substr(0, end);
    if (folder.size() <= root.size() || DirectoryExists(folder)) continue;
    fs::MakeDirectory(folder);
    made = true;
  }
  // What was listed of the folders above is stale now.
  if (made) FPaths.Forget();
}

void TLocalPaths::PrepareStandardFolders() {
  // Resolved like every local path, so an existing "Images" is used rather than an "images"
  // made beside it on a case-sensitive file system.
  static constexpr std::string_view kFolders[] = {"vornak/", "images", "images/icons",
                                                  "images/maps"};
  for (const std::string_view folder : kFolders) {
    const std::string path = FPaths.Resolve(ToNativeSeparators(folder));
    if (!DirectoryExists(path)) {
      fs::MakeDirectory(path);
      FPaths.Forget();
    }
  }
}

}  // namespace vornak
