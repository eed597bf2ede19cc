// A stand-in for the game client, for the launch test under Wine: it writes "launched" and the
// folder it was started in to "launched.txt" beside itself, then ends.
#include <windows.h>

#include <string>

int main() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string marker(path, length);
  marker = marker.substr(0, marker.find_last_of('\\') + 1) + "launched.txt";
  char folder[MAX_PATH + 1] = {};
  GetCurrentDirectoryA(MAX_PATH, folder);
  const std::string text = std::string("launched\n") + folder + "\n";
  // Written under another name and moved into place, so the test never reads half a file.
  const std::string part = marker + ".part";
  HANDLE file = CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  CloseHandle(file);
  if (!ok || !MoveFileExA(part.c_str(), marker.c_str(), MOVEFILE_REPLACE_EXISTING)) return 1;
  return 0;
}
