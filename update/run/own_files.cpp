#include "update/run/own_files.h"

#include <vector>

#include "platform/fs/replacing_file.h"
#include "platform/text/ascii.h"

namespace vornak {

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The name as Windows opens it: a file stream's part (from the first ":") cut off, then the
// trailing dots and spaces the system drops.
std::string_view AsWindowsOpensIt(std::string_view name) {
  if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    name = name.substr(0, colon);
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return name;
}

// A name of the form Windows gives a long name's short alias ("VORNAK~1.INI"): at most eight
// characters before the dot with a "~" and digits at their end, at most three after it.
bool IsShortAlias(std::string_view name, std::string_view& extension) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  const std::size_t tilde = base.rfind('~');
  return base.size() <= 8 && tilde != std::string_view::npos && tilde > 0 &&
         AllDigits(base.substr(tilde + 1)) && extension.size() <= 3 &&
         extension.find('.') == std::string_view::npos;
}

// What a component at the add-on folder's top names.
TOwnFile TopLevelKind(std::string_view component) {
  const std::string name = AsciiLower(AsWindowsOpensIt(component));
  if (name == kSettingsFileName) return TOwnFile::Settings;
  if (name == kListCopyName) return TOwnFile::ListCopy;
  if (name == kProgramFileName || name == kWindowModuleFileName ||
      name == kWindowsProgramFileName || name == kWindowsConsoleProgramFileName) {
    return TOwnFile::Program;
  }
  std::string_view extension;
  if (IsShortAlias(name, extension)) {
    if (extension == "ini") return TOwnFile::Settings;
    if (extension == "cac") return TOwnFile::ListCopy;
    if (extension == "exe" || extension == "com") return TOwnFile::Program;
  }
  return TOwnFile::None;
}

}  // namespace

bool IsOwnTemporaryName(std::string_view name) {
  if (fs::IsTemporaryName(name)) return true;
  // A settings file's: "." + name + ".vornakupd-" + process number + "-" + counter.
  static constexpr std::string_view kIniMark = ".vornakupd-";
  if (name.size() < 2 || name.front() != '.') return false;
  const std::size_t mark = name.rfind(kIniMark);
  if (mark == std::string_view::npos || mark < 2) return false;
  const std::string_view numbers = name.substr(mark + kIniMark.size());
  const std::size_t dash = numbers.find('-');
  return dash != std::string_view::npos && AllDigits(numbers.substr(0, dash)) &&
         AllDigits(numbers.substr(dash + 1));
}

TOwnFile OwnFileOf(std::string_view localPath, std::string_view fileName) {
  // The components of LocalPath + FileName, joined as the pass joins them.
  std::string joined(localPath);
  joined += fileName;
  std::vector<std::string_view> components;
  const std::string_view all(joined);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && !IsSeparator(all[i])) continue;
    const std::string_view component = all.substr(start, i - start);
    if (!component.empty() && component != ".") components.push_back(component);
    start = i + 1;
  }
  if (components.empty()) return TOwnFile::None;
  if (const TOwnFile top = TopLevelKind(components.front()); top != TOwnFile::None) return top;
  for (const std::string_view component : components) {
    // Lower-cased: a name that differs in case finds the same file where names match so.
    if (IsOwnTemporaryName(AsciiLower(AsWindowsOpensIt(component)))) return TOwnFile::Temporary;
  }
  return TOwnFile::None;
}

std::string OwnFileText(TOwnFile kind, bool korean) {
  switch (kind) {
    case TOwnFile::None:
      return {};
    case TOwnFile::Settings:
      return korean ? "업데이터의 설정 파일은 목록에서 받지 않습니다"
                    : "The updater's settings file is never taken from the list";
    case TOwnFile::ListCopy:
      return korean ? "업데이터가 보관하는 목록 사본은 목록에서 받지 않습니다"
                    : "The updater's copy of the list is never taken from the list";
    case TOwnFile::Program:
      return korean ? "업데이터 자신의 프로그램은 목록으로 바꾸지 않습니다"
                    : "The updater's own program is never replaced from the list";
    case TOwnFile::Temporary:
      return korean ? "업데이터가 임시 파일에 쓰는 이름은 목록에서 받지 않습니다"
                    : "A name the updater uses for its temporary files is never taken from the "
                      "list";
  }
  return {};
}

}  // namespace vornak
