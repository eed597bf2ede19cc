// The Windows side of ini_file.h: the system's profile service reads and writes the file.
#include "platform/ini/ini_file.h"

#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/local_files.h"
#include "platform/ini/ini_text.h"

namespace vornak::ini {

std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
  // The service looks for a file given without a full path in the Windows folder.
  if (!fs::IsAbsolutePath(path)) return std::string(defaultValue);
  const std::string sectionText(section);
  const std::string keyText(key);
  const std::string defaultText(defaultValue);
  std::vector<char> buffer(1024);
  for (;;) {
    const DWORD got =
        GetPrivateProfileStringA(sectionText.c_str(), keyText.c_str(), defaultText.c_str(),
                                 buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    // A value cut short to fit comes back as the buffer's size less one; retry with more room.
    if (got + 1 < buffer.size() || buffer.size() >= (1u << 24)) {
      return std::string(buffer.data(), got);
    }
    buffer.resize(buffer.size() * 8);
  }
}

void WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value) {
  if (!fs::IsAbsolutePath(path)) throw EIniWriteError("Not a full path: " + path);
  try {
    CheckIniStorable(section, key, value);
  } catch (const std::invalid_argument& e) {
    throw EIniWriteError(e.what());
  }
  // Not every implementation of the service refuses a read-only file (Wine writes it when run by
  // root); Windows does, and so do we.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    throw EIniWriteError("Cannot write " + path + ": " +
                         std::system_category().message(ERROR_ACCESS_DENIED));
  }
  if (!WritePrivateProfileStringA(std::string(section).c_str(), std::string(key).c_str(),
                                  std::string(value).c_str(), path.c_str())) {
    const DWORD error = GetLastError();
    throw EIniWriteError("Cannot write " + path + ": " +
                         std::system_category().message(static_cast<int>(error)));
  }
}

}  // namespace vornak::ini
