// The code page a list's names are written in, through glibc's iconv.
#include "tools/code_page.h"

#include <cerrno>
#include <stdexcept>

#include "platform/text/ascii.h"

namespace vornak::tools {

namespace {

bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

TCodePage::TCodePage(std::string_view name) {
  const std::string lower = AsciiLower(std::string(name));
  std::string number = lower;
  if (number.rfind("windows-", 0) == 0) {
    number.erase(0, 8);
  } else if (number.rfind("cp", 0) == 0) {
    number.erase(0, 2);
  }
  std::string converter;
  if (lower == "utf-8" || lower == "utf8" || number == "65001") {
    FUtf8 = true;
    converter = "UTF-8";
    FXmlName = "UTF-8";
    FLabel = "UTF-8";
  } else if (AllDigits(number) && number.front() != '0') {
    converter = "CP" + number;
    // The IANA names of the Windows code pages that have one; the others as iconv calls them.
    const bool windows = number == "874" || (number.size() == 4 && number.rfind("125", 0) == 0);
    FXmlName = windows ? "windows-" + number : converter;
    FLabel = "code page " + number;
  } else {
    throw std::invalid_argument("unknown code page \"" + std::string(name) +
                                "\": give UTF-8 or a Windows code page's number, e.g. 949 or 1252");
  }
  FConverter = iconv_open(converter.c_str(), "UTF-8");
  if (FConverter == reinterpret_cast<iconv_t>(-1)) {
    throw std::invalid_argument("unknown code page \"" + std::string(name) +
                                "\": the system's iconv does not have " + converter);
  }
  // The markup is ASCII, so the code page must write ASCII as ASCII.
  std::string ascii;
  for (char c = 1; c < 0x7F; ++c) ascii += c;
  if (FromUtf8(ascii) != ascii) {
    iconv_close(FConverter);
    throw std::invalid_argument("code page \"" + std::string(name) +
                                "\" does not write ASCII as ASCII; a list cannot be written in it");
  }
}

TCodePage::~TCodePage() {
  iconv_close(FConverter);
}

std::optional<std::string> TCodePage::FromUtf8(std::string_view text) const {
  iconv(FConverter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  std::string out;
  char* in = const_cast<char*>(text.data());  // iconv's type; it does not write there
  std::size_t inLeft = text.size();
  char buffer[256];
  while (inLeft > 0) {
    char* next = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(FConverter, &in, &inLeft, &next, &outLeft);
    out.append(buffer, static_cast<std::size_t>(next - buffer));
    if (done == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      return std::nullopt;  // EILSEQ, EINVAL: not UTF-8, or a character the page does not have
    }
    // A character written as some replacement instead of being refused counts as missing.
    if (done > 0) return std::nullopt;
  }
  char* next = buffer;
  std::size_t outLeft = sizeof buffer;
  if (iconv(FConverter, nullptr, nullptr, &next, &outLeft) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.append(buffer, static_cast<std::size_t>(next - buffer));
  return out;
}

}  // namespace vornak::tools
