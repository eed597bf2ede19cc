#include "platform/fs/system_reason.h"

namespace vornak::fs {

std::string ReasonLine(int code, const std::string& path, bool always) {
  if (code == 0) return {};
  std::string line = SystemReason(code);
  if (always || IsRefusedRight(code)) {
    // "Access is denied." reads "Access is denied: PATH" with the path.
    if (!line.empty() && line.back() == '.') line.pop_back();
    line += ": " + path;
  }
  return line;
}

}  // namespace vornak::fs
