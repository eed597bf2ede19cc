// Fuzzes the Wine hive reader (system.reg) and the App Paths view over what it read. Checked:
// - a hive written with CR LF line ends reads exactly as the same hive with LF (for inputs
//   without a CR of their own), as Wine writes either;
// - the App Paths subkeys have non-empty names without a "\" and distinct without regard to
//   letter case.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/app_paths.h"
#include "platform/registry/reg_file.h"
#include "platform/text/ascii.h"

namespace registry = vornak::registry;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool SameKeys(const std::vector<registry::TRegKey>& a, const std::vector<registry::TRegKey>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].path != b[k].path || a[k].values.size() != b[k].values.size()) return false;
    for (std::size_t v = 0; v < a[k].values.size(); ++v) {
      const registry::TRegValue& x = a[k].values[v];
      const registry::TRegValue& y = b[k].values[v];
      if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<registry::TRegKey> keys = registry::ParseRegFile(bytes);
  if (bytes.find('\r') == std::string_view::npos) {
    std::string crlf;
    crlf.reserve(size + size / 8);
    for (const char c : bytes) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    if (!SameKeys(keys, registry::ParseRegFile(crlf))) Fail("CR LF hive reads differently");
  }

  if (const auto subkeys = registry::SubkeysOf(keys, registry::kAppPathsKey)) {
    std::set<std::string> seen;
    for (const registry::TRegSubkey& subkey : *subkeys) {
      if (subkey.name.empty() || subkey.name.find('\\') != std::string::npos) {
        Fail("App Paths subkey with an empty name or a \\");
      }
      if (!seen.insert(vornak::AsciiLower(subkey.name)).second) Fail("App Paths subkey twice");
    }
  }
  return 0;
}
