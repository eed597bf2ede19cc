#include "platform/ini/ini_text.h"

#include <stdexcept>

#include "platform/text/ascii.h"

namespace vornak::ini {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

constexpr bool IsBlank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The service splits a key line at its first "=" over the whole line, then takes the name and the
// value each as a C string: a NUL byte ends either one.
std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Classifies the text of one line; `offset` is where `text` starts in the file.
void Classify(TIniLine& line, std::string_view text, std::size_t offset) {
  std::size_t first = 0;
  while (first < text.size() && IsBlank(text[first])) ++first;
  line.nameBegin = offset + first;
  if (first == text.size()) {
    line.kind = TIniLine::Kind::Blank;
    return;
  }
  const std::string_view rest = text.substr(first);
  if (rest.front() == ';') {
    line.kind = TIniLine::Kind::Comment;
    return;
  }
  if (rest.front() == '[') {
    const std::size_t close = rest.rfind(']');
    if (close == std::string_view::npos) {
      line.kind = TIniLine::Kind::Other;
      return;
    }
    line.kind = TIniLine::Kind::Section;
    line.name = TrimBlanks(rest.substr(1, close - 1));
    return;
  }
  line.kind = TIniLine::Kind::Key;
  const std::size_t equals = rest.find('=');
  line.hasValue = equals != std::string_view::npos;
  line.name = TrimBlanks(UpToNul(rest.substr(0, equals)));
  if (line.hasValue) {
    line.value = Unquote(TrimBlanks(UpToNul(rest.substr(equals + 1))));
  }
}

// The index of the first key line named `key` in the first section named `section`, or npos.
std::size_t FindKeyLine(const std::vector<TIniLine>& lines, std::string_view section,
                        std::string_view key) {
  if (section.empty()) return std::string_view::npos;
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const TIniLine& line = lines[i];
    if (line.kind == TIniLine::Kind::Section) {
      if (inSection) return std::string_view::npos;  // the first section of that name ended
      inSection = AsciiIEquals(line.name, section);
    } else if (inSection && line.kind == TIniLine::Kind::Key && AsciiIEquals(line.name, key)) {
      return i;
    }
  }
  return std::string_view::npos;
}

// The line ending of the file's first line, or the given one when it has none.
std::string_view EndingOf(std::string_view bytes, const std::vector<TIniLine>& lines,
                          TLineEnding endingForNewText) {
  for (const TIniLine& line : lines) {
    if (line.end != line.contentEnd)
      return bytes.substr(line.contentEnd, line.end - line.contentEnd);
  }
  return endingForNewText == TLineEnding::CrLf ? "\r\n" : "\n";
}

// A line break or a NUL byte, either of which ends a line's text.
bool HasLineEnd(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

void CheckIniStorable(std::string_view section, std::string_view key, std::string_view value) {
  const bool sectionOk =
      !section.empty() && !HasLineEnd(section) && TrimBlanks(section).size() == section.size();
  const bool keyOk = !HasLineEnd(key) && key.find('=') == key.npos &&
                     TrimBlanks(key).size() == key.size() &&
                     (key.empty() || (key.front() != ';' && key.front() != '['));
  if (!sectionOk) throw std::invalid_argument("INI section name cannot be stored");
  if (!keyOk) throw std::invalid_argument("INI key name cannot be stored");
  if (HasLineEnd(value)) throw std::invalid_argument("INI value cannot be stored on one line");
}

std::vector<TIniLine> ParseIniLines(std::string_view bytes) {
  std::vector<TIniLine> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    TIniLine line;
    line.begin = pos;
    const std::size_t brk = bytes.find_first_of("\r\n", pos);
    if (brk == std::string_view::npos) {
      line.contentEnd = line.end = bytes.size();
    } else {
      line.contentEnd = brk;
      line.end = bytes.substr(brk, 2) == "\r\n" ? brk + 2 : brk + 1;
    }
    std::size_t textBegin = pos;
    if (pos == 0 && bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom &&
        line.contentEnd >= kUtf8Bom.size()) {
      textBegin = kUtf8Bom.size();
    }
    Classify(line, bytes.substr(textBegin, line.contentEnd - textBegin), textBegin);
    lines.push_back(line);
    pos = line.end;
  }
  return lines;
}

std::optional<std::string> FindIniValue(std::string_view bytes, std::string_view section,
                                        std::string_view key) {
  const std::vector<TIniLine> lines = ParseIniLines(bytes);
  // Names are C strings to the service's interface.
  const std::size_t index = FindKeyLine(lines, UpToNul(section), UpToNul(key));
  if (index == std::string_view::npos || !lines[index].hasValue) return std::nullopt;
  return std::string(lines[index].value);
}

std::string SetIniValue(std::string_view bytes, std::string_view section, std::string_view key,
                        std::string_view value, TLineEnding endingForNewText) {
  CheckIniStorable(section, key, value);
  const std::vector<TIniLine> lines = ParseIniLines(bytes);
  const std::string_view eol = EndingOf(bytes, lines, endingForNewText);
  // The service stores a value without the blanks before it.
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);

  std::string out;
  out.reserve(bytes.size() + section.size() + key.size() + value.size() + 8);

  const std::size_t keyIndex = FindKeyLine(lines, section, key);
  if (keyIndex != std::string_view::npos) {
    // Keep the line's indentation and ending; only "name=value" is rewritten.
    const TIniLine& line = lines[keyIndex];
    out.append(bytes.substr(0, line.nameBegin));
    out.append(line.name).append("=").append(value);
    out.append(bytes.substr(line.contentEnd));
    return out;
  }

  // After the last key line of the first section of that name, else after its header.
  std::size_t anchor = std::string_view::npos;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == TIniLine::Kind::Section) {
      if (anchor != std::string_view::npos) break;
      if (AsciiIEquals(lines[i].name, section)) anchor = i;
    } else if (anchor != std::string_view::npos && lines[i].kind == TIniLine::Kind::Key) {
      anchor = i;
    }
  }

  if (anchor != std::string_view::npos) {
    const TIniLine& line = lines[anchor];
    out.append(bytes.substr(0, line.end));
    if (line.end == line.contentEnd) out.append(eol);  // the file's last line had no ending
    out.append(key).append("=").append(value).append(eol);
    out.append(bytes.substr(line.end));
    return out;
  }

  out.append(bytes);
  if (!lines.empty() && lines.back().end == lines.back().contentEnd) out.append(eol);
  out.append("[").append(section).append("]").append(eol);
  out.append(key).append("=").append(value).append(eol);
  return out;
}

}  // namespace vornak::ini
