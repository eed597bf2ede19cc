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

using fs::kPathSeparator;

std::string WithTrailingSeparator(std::string path) {
  if (path.empty() || (path.back() != '/' && path.back() != kPathSeparator)) path += kPathSeparator;
  return path;
}

}  // namespace

std::optional<std::string> KnownExecutableDirectory() {
#ifdef _WIN32
  // Long enough for any path the system hands out; a full buffer means the path was cut short.
  std::string path(32768, '\0');
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return std::nullopt;
  path.resize(length);
#else
  std::error_code error;
  const std::string path = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return std::nullopt;
#endif
  const std::size_t cut = path.find_last_of(kPathSeparator == '/' ? "/" : "\\/");
  if (!fs::IsAbsolutePath(path) || cut == std::string::npos) return std::nullopt;
  return WithTrailingSeparator(path.substr(0, cut == 0 ? 1 : cut));
}

std::string ExecutableDirectory() {
  if (std::optional<std::string> known = KnownExecutableDirectory()) return *std::move(known);
#ifdef _WIN32
  return WithTrailingSeparator(".");
#else
  std::error_code error;
  const std::string current = std::filesystem::current_path(error).string();
  return WithTrailingSeparator(error ? std::string(".") : current);
#endif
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
