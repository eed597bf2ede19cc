// Which of the two text sets the program shows: Korean when the system's language is Korean,
// English otherwise.
#pragma once

namespace vornak {

// Windows: the low byte of the system's default language identifier is 0x12. Elsewhere: the
// first non-empty of LC_ALL, LC_MESSAGES and LANG starts with "ko".
bool SystemLanguageIsKorean();

}  // namespace vornak
