// Text in the system's 8-bit code page, the form every name and log line of the program takes: on
// Windows the ANSI code page (949 on a Korean system), elsewhere UTF-8. Only for texts the program
// carries in its source (UTF-8); names read from lists and folders are already system text.
#pragma once

#include <string>
#include <string_view>

namespace vornak {

// Whether system text is UTF-8. Where it is not (the ANSI code pages of Windows), a byte pair
// such as C2 80-9F is a character of its own (in code page 949 a Hangul syllable).
#ifdef _WIN32
inline constexpr bool kSystemTextIsUtf8 = false;
#else
inline constexpr bool kSystemTextIsUtf8 = true;
#endif

// `utf8` in the system's code page. A character the code page lacks becomes the code page's
// default character ("?").
std::string Utf8ToSystemText(std::string_view utf8);

}  // namespace vornak
