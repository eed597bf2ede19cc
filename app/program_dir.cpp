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
#ifdef _WIN32
  // The ANSI call, like every other path of the program: the folder's name is 8-bit text in the
  // system code page (std::filesystem here hands narrow names back as UTF-8). It also makes the
  // path absolute, turns "/" into "\" and resolves "." and "..".
  std::string path = *dirOption;
  if (path.find('\0') == std::string::npos) {
    const DWORD needed = GetFullPathNameA(dirOption->c_str(), 0, nullptr, nullptr);
    if (needed > 0) {
      std::string full(needed, '\0');
      const DWORD length = GetFullPathNameA(dirOption->c_str(), needed, full.data(), nullptr);
      if (length > 0 && length < needed) path = full.substr(0, length);
    }
  }
#else
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(*dirOption, error);
  const std::string path = error ? *dirOption : absolute.lexically_normal().string();
#endif
  if (!fs::IsDirectory(path)) throw std::runtime_error("--dir: no such folder: " + *dirOption);
  return WithTrailingSeparator(path);
}

std::string NormalizeServerBase(const std::string& url) {
  if (!url.empty() && url.back() == '/') return url;
  return url + "/";
}

}  // namespace vornak
