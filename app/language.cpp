/*
 * Decides whether the system's language is Korean, from the Windows language identifier or from
 * locale variables.
 */
#include "app/language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vornak {

bool SystemLanguageIsKorean() {
#ifdef _WIN32
  return (GetSystemDefaultLangID() & 0xFF) == 0x12;
#else
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // LC_ALL=en_US therefore wins over LANG=ko_KR.
    if (value != nullptr && value[0] != '\0') return std::strncmp(value, "ko", 2) == 0;
  }
  return false;
#endif
}

}  // namespace vornak
