/*
 * Asks the Windows shell to open the game and ignores the result; an empty folder goes as null,
 * and WineFolderPath yields an empty string.
 */
#include "platform/process/game_launch.h"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

namespace vornak {

void LaunchGame(const std::string& path, const std::string& folder) {
  ShellExecuteA(nullptr, "open", path.c_str(), nullptr, folder.empty() ? nullptr : folder.c_str(),
                SW_SHOWNORMAL);
}

std::string WineFolderPath(const std::string&, std::string_view) {
  return {};
}

}  // namespace vornak
