/*
 * Recognises drive-letter paths by their first three bytes alone: "C:\x" passes, "C:/x" and "C:"
 * do not.
 */
#include "platform/process/game_launch.h"

namespace vornak {

bool IsWindowsPath(std::string_view path) {
  if (path.size() < 3) return false;
  const char drive = path[0];
  const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  return letter && path[1] == ':' && path[2] == '\\';
}

}  // namespace vornak
