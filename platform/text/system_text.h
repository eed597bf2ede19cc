// Text in the system's 8-bit code page, the form every name and log line of the program takes: on
// Windows the ANSI code page (949 on a Korean system), elsewhere UTF-8. Only for texts the program
// carries in its source (UTF-8); names read from lists and folders are already system text.
#pragma once

#include <string>
#include <string_view>

namespace vornak {

// `utf8` in the system's code page. A character the code page lacks becomes the code page's
// default character ("?").
std::string Utf8ToSystemText(std::string_view utf8);

}  // namespace vornak
