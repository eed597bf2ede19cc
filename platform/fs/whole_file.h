// A whole small file read into memory (a settings-like file, a kept copy of the list): its bytes,
// or nothing when it cannot be opened or read.
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace vornak::fs {

inline std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace vornak::fs
