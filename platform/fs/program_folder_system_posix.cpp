#include <filesystem>
#include <system_error>

#include "platform/fs/program_folder_system.h"

namespace vornak::program_folder_detail {

std::optional<std::string> ExecutablePath() {
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return std::nullopt;
  return path;
}

std::string StandInFolder() {
  std::error_code error;
  const std::string current = std::filesystem::current_path(error).string();
  return error ? std::string(".") : current;
}

std::string FullFolderPath(const std::string& option) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(option, error);
  return error ? option : absolute.lexically_normal().string();
}

}  // namespace vornak::program_folder_detail
