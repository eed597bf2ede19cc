/*
 * Converts UTF-8 to the ANSI code page in two steps, each a sizing call followed by a filling
 * call.
 */
#include "platform/text/system_text.h"

#include <windows.h>

namespace vornak {

// Through UTF-16, since no call converts between two 8-bit code pages directly.
std::string Utf8ToSystemText(std::string_view utf8) {
  // Both conversion calls reject a length of zero, so empty text returns early.
  if (utf8.empty()) return {};
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  const int bytes =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace vornak
