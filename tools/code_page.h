// The code page a list's names are written in. The updater reads the list's bytes as they are, in
// its system's code page (UTF-8 on Linux, the ANSI code page on Windows: 949 on Korean Windows,
// 1252 on English and Western European Windows), so a list is written for the players of one
// code page. The names on the publisher's disk are UTF-8; glibc's iconv turns them into the code
// page's bytes. Not for the list's markup, which is ASCII in every code page this accepts.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

namespace vornak::tools {

class TCodePage {
 public:
  // "UTF-8" (also "utf8" or 65001), or a Windows code page's number, alone or after "cp" or
  // "windows-" ("949", "cp1252"). Throws std::invalid_argument with the text to show for a code
  // page iconv does not have or one whose first 128 characters are not ASCII.
  explicit TCodePage(std::string_view name);
  TCodePage(const TCodePage&) = delete;
  TCodePage& operator=(const TCodePage&) = delete;
  ~TCodePage();

  // The name the list's XML declaration gives: "UTF-8", "windows-1252", "CP949".
  const std::string& XmlName() const noexcept { return FXmlName; }
  // The name in messages: "UTF-8", "code page 949".
  const std::string& Label() const noexcept { return FLabel; }
  bool IsUtf8() const noexcept { return FUtf8; }

  // The UTF-8 text's bytes in this code page (checked UTF-8 for UTF-8), or nothing when the text
  // is not UTF-8 or holds a character the code page does not have.
  std::optional<std::string> FromUtf8(std::string_view text) const;

 private:
  iconv_t FConverter = reinterpret_cast<iconv_t>(-1);
  std::string FXmlName;
  std::string FLabel;
  bool FUtf8 = false;
};

}  // namespace vornak::tools
