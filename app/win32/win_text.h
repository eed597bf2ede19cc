// Text between the program's byte strings and the wide Windows API: the window's fixed texts are
// UTF-8 (so Korean captions show on any code page), the pass's log texts are in the system's
// ANSI code page.
#pragma once

#include <string>
#include <string_view>

namespace vornak::win32 {

std::wstring WideFromUtf8(std::string_view utf8);
std::wstring WideFromAnsi(std::string_view ansi);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace vornak::win32
