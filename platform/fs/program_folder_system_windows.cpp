#include <windows.h>

#include "platform/fs/program_folder_system.h"

namespace vornak::program_folder_detail {

std::optional<std::string> ExecutablePath() {
  // Long enough for any path the system hands out; a full buffer means the path was cut short.
  std::string path(32768, '\0');
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return std::nullopt;
  path.resize(length);
  return path;
}

std::string StandInFolder() {
  return ".";
}

std::string FullFolderPath(const std::string& option) {
  // The ANSI call, like every other path of the program: the folder's name is 8-bit text in the
  // system code page (std::filesystem here hands narrow names back as UTF-8). It also makes the
  // path absolute, turns "/" into "\" and resolves "." and "..".
  if (option.find('\0') != std::string::npos) return option;
  const DWORD needed = GetFullPathNameA(option.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return option;
  std::string full(needed, '\0');
  const DWORD length = GetFullPathNameA(option.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return option;
  return full.substr(0, length);
}

}  // namespace vornak::program_folder_detail
