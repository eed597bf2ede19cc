// Our INI code over the INI case table (ini_case_table.h): the side of the differential test
// (tests/wine/ini_differential.py) that is compared with the Windows profile service.
//
//   ini_probe TABLE FOLDER act|inspect    (FOLDER ending with the system's separator)
#include <optional>
#include <string>

#include "platform/ini/ini_file.h"
#include "tests/platform/ini/ini_case_table.h"

namespace {

// A default no case's value holds, so that a missing key can be told from any stored value.
constexpr char kMissing[] = "\x7fmissing\x7f";

std::optional<std::string> OurRead(const std::string& path, const std::string& section,
                                   const std::string& key) {
  std::string value = vornak::ini::ReadIniString(path, section, key, kMissing);
  if (value == kMissing) return std::nullopt;
  return value;
}

bool OurWrite(const std::string& path, const std::string& section, const std::string& key,
              const std::string& value) {
  try {
    vornak::ini::WriteIniString(path, section, key, value);
    return true;
  } catch (const vornak::ini::EIniWriteError&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  return vornak::test::RunIniCaseTable(argv[1], argv[2], argv[3], {OurRead, OurWrite});
}
