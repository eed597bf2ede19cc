#include "platform/fs/program_folder.h"

#include <stdexcept>

#include "platform/fs/local_files.h"
#include "platform/fs/program_folder_system.h"

namespace vornak {
namespace {

using fs::kPathSeparator;

std::string WithTrailingSeparator(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != kPathSeparator)) path += kPathSeparator;
  return path;
}

}  // namespace

std::optional<std::string> KnownExecutableDirectory() {
  const std::optional<std::string> path = program_folder_detail::ExecutablePath();
  if (!path) return std::nullopt;
  const std::size_t cut = path->find_last_of(kPathSeparator == '/' ? "/" : "\\/");
  if (!fs::IsAbsolutePath(*path) || cut == std::string::npos) return std::nullopt;
  return WithTrailingSeparator(path->substr(0, cut == 0 ? 1 : cut));
}

std::string ExecutableDirectory() {
  if (std::optional<std::string> known = KnownExecutableDirectory()) return *std::move(known);
  return WithTrailingSeparator(program_folder_detail::StandInFolder());
}

std::string ProgramDirectory(const std::optional<std::string>& dirOption) {
  if (!dirOption) return ExecutableDirectory();
  const std::string path = program_folder_detail::FullFolderPath(*dirOption);
  if (!fs::IsDirectory(path)) throw std::runtime_error("--dir: no such folder: " + *dirOption);
  return WithTrailingSeparator(path);
}

}  // namespace vornak
