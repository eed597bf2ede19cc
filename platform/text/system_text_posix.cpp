#include "platform/text/system_text.h"

namespace vornak {

// UTF-8 is the system code page here.
std::string Utf8ToSystemText(std::string_view utf8) {
  return std::string(utf8);
}

}  // namespace vornak
