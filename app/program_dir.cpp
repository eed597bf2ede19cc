#include "app/program_dir.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/fs/local_files.h"

namespace vornak {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

std::string WithTrailingSeparator(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != kSeparator)) path += kSeparator;
  return path;
}

}  // namespace

std::string ExecutableDirectory() {
#ifdef _WIN32
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  std::string path(buffer, length);
#else
  std::error_code error;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) path = std::filesystem::current_path().string() + "/vornakupd";
#endif
  const std::size_t cut = path.find_last_of(kSeparator == '/' ? "/" : "\\/");
  return WithTrailingSeparator(cut == std::string::npos ? std::string(".") : path.substr(0, cut));
}

std::string ProgramDirectory(const std::optional<std::string>& dirOption) {
  if (!dirOption) return ExecutableDirectory();
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(*dirOption, error);
  const std::string path = error ? *dirOption : absolute.lexically_normal().string();
  if (!fs::IsDirectory(path)) throw std::runtime_error("--dir: no such folder: " + *dirOption);
  return WithTrailingSeparator(path);
}

std::string NormalizeServerBase(const std::string& url) {
  if (!url.empty() && url.back() == '/') return url;
  return url + "/";
}

}  // namespace vornak
