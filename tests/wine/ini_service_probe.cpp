// The Windows profile service over the INI case table (tests/platform/ini/ini_case_table.h):
// GetPrivateProfileStringA and WritePrivateProfileStringA called directly, so that the
// differential test compares our INI code with the service itself rather than with our wrapper.
//
//   ini_service_probe TABLE FOLDER act|inspect    (FOLDER a full Windows path ending with "\")
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/platform/ini/ini_case_table.h"

namespace {

// A default no case's value holds, so that a missing key can be told from any stored value.
constexpr char kMissing[] = "\x7fmissing\x7f";

std::optional<std::string> ServiceRead(const std::string& path, const std::string& section,
                                       const std::string& key) {
  std::vector<char> buffer(1 << 16);
  const DWORD got = GetPrivateProfileStringA(section.c_str(), key.c_str(), kMissing, buffer.data(),
                                             static_cast<DWORD>(buffer.size()), path.c_str());
  std::string value(buffer.data(), got);
  if (value == kMissing) return std::nullopt;
  return value;
}

bool ServiceWrite(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value) {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), path.c_str()) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  return vornak::test::RunIniCaseTable(argv[1], argv[2], argv[3], {ServiceRead, ServiceWrite});
}
