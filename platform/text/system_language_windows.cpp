#include "platform/text/system_language.h"

#include <windows.h>

namespace vornak {

bool SystemLanguageIsKorean() {
  return (GetSystemDefaultLangID() & 0xFF) == 0x12;
}

}  // namespace vornak
