/*
 * Converts strings with the Windows conversion calls in two passes, one to measure and one to
 * fill. Empty input, or a measured length of 0, gives an empty string.
 */
#include "app/win32/win_text.h"

#include <windows.h>

namespace vornak::win32 {
namespace {

std::wstring Widen(UINT codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  // The explicit size means no terminator is needed or counted, and embedded zeros are converted
  // too.
  const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (length > 0) MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
  return Widen(CP_UTF8, utf8);
}

std::wstring WideFromAnsi(std::string_view ansi) {
  return Widen(CP_ACP, ansi);
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // Lengths differ between the encodings: one Hangul syllable is one wide unit but three UTF-8
  // bytes.
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  }
  return utf8;
}

}  // namespace vornak::win32
