/*
 * Makes one new file under a name built from the process id and closes it, which also removes it;
 * a refusal other than a taken name is returned in the system's wording.
 */
#include "platform/fs/folder_probe.h"

#include <windows.h>

#include "platform/fs/system_reason.h"

namespace vornak::fs {

std::optional<std::string> FolderWriteProblem(const std::string& folder) {
  const std::string base = folder + ".vornakupd-probe-" + std::to_string(GetCurrentProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = base + "-" + std::to_string(attempt);
    // Removed by the system as it is closed, whatever happens to this program.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return std::nullopt;
    }
    const DWORD code = GetLastError();
    // CREATE_NEW refuses a name already there, so the loop goes on with the next suffix: -0, then
    // -1, up to -99.
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
    return SystemReason(static_cast<int>(code));
  }
  return std::nullopt;
}

}  // namespace vornak::fs
