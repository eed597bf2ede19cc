// Paths are 8-bit text in the system code page; the wide API takes them converted from it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace vornak::fs {

inline std::wstring WidePath(std::string_view path) {
  if (path.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  return wide;
}

}  // namespace vornak::fs
