// Fuzzes the INI reader and the writing of one key. The input is "section", "key" and "value"
// separated by the byte 0x01, then the byte 0x01 and the file's bytes (missing parts are empty).
// Checked:
// - the lines cover the file from its first byte to its last, in order, each one's offsets in
//   order;
// - after SetIniValue, the key reads back as the value (as the reader takes a value: blanks
//   around it and one pair of quotes dropped), and every other key of the file reads as before;
// - only the key's own line changes, or new lines are inserted at one place (a last line without
//   a line ending may gain one); every other byte is kept.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/ini_text.h"
#include "platform/text/ascii.h"

namespace ini = vornak::ini;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::string_view UpToNul(std::string_view name) {
  return name.substr(0, name.find('\0'));
}

std::string_view NextPart(std::string_view& input) {
  const std::size_t mark = input.find('\x01');
  const std::string_view part = input.substr(0, mark);
  input.remove_prefix(mark == std::string_view::npos ? input.size() : mark + 1);
  return part;
}

void CheckLines(std::string_view bytes, const std::vector<ini::TIniLine>& lines) {
  std::size_t pos = 0;
  for (const ini::TIniLine& line : lines) {
    if (line.begin != pos) Fail("lines: gap or overlap");
    if (!(line.begin <= line.nameBegin && line.nameBegin <= line.contentEnd &&
          line.contentEnd <= line.end && line.end <= bytes.size() && line.end > line.begin)) {
      Fail("lines: offsets out of order");
    }
    for (const std::string_view view : {line.name, line.value}) {
      if (!view.empty() && (view.data() < bytes.data() + line.begin ||
                            view.data() + view.size() > bytes.data() + line.contentEnd)) {
        Fail("lines: a name or value outside its line");
      }
    }
    pos = line.end;
  }
  if (pos != bytes.size()) Fail("lines: do not reach the end of the file");
}

// Every section and key name of the file, as pairs.
std::vector<std::pair<std::string, std::string>> KeysOf(const std::vector<ini::TIniLine>& lines) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::optional<std::string_view> section;
  for (const ini::TIniLine& line : lines) {
    if (line.kind == ini::TIniLine::Kind::Section) section = line.name;
    if (line.kind == ini::TIniLine::Kind::Key && section) {
      keys.emplace_back(std::string(*section), std::string(line.name));
    }
  }
  return keys;
}

std::vector<std::string_view> LineBytes(std::string_view bytes) {
  std::vector<std::string_view> out;
  for (const ini::TIniLine& line : ini::ParseIniLines(bytes)) {
    out.push_back(bytes.substr(line.begin, line.end - line.begin));
  }
  return out;
}

void CheckOnlyOnePlaceChanged(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> a = LineBytes(before);
  const std::vector<std::string_view> b = LineBytes(after);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t changed = a.size() - head - tail;
  if (changed > 1) Fail("set: more than one existing line changed");
  if (changed == 1 && b.size() - head - tail == 0) Fail("set: an existing line was removed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view section = NextPart(input);
  const std::string_view key = NextPart(input);
  const std::string_view value = NextPart(input);
  const std::string_view bytes = input;

  const std::vector<ini::TIniLine> lines = ini::ParseIniLines(bytes);
  CheckLines(bytes, lines);

  std::string written;
  try {
    written = ini::SetIniValue(bytes, section, key, value,
                               (size & 1) != 0 ? ini::TLineEnding::CrLf : ini::TLineEnding::Lf);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  CheckLines(written, ini::ParseIniLines(written));

  // What the reader makes of the value on a line of its own.
  const std::string alone =
      "[" + std::string(section) + "]\n" + std::string(key) + "=" + std::string(value) + "\n";
  const std::optional<std::string> expected = ini::FindIniValue(alone, section, key);
  if (!expected) Fail("set: a key written alone cannot be found");
  if (ini::FindIniValue(written, section, key) != expected) Fail("set: key does not read back");

  for (const auto& [other_section, other_key] : KeysOf(lines)) {
    // Names are read as the profile service reads them: up to a NUL byte, without regard to
    // letter case. A name that reads as the one written is that key.
    if (vornak::AsciiIEquals(UpToNul(other_section), UpToNul(section)) &&
        vornak::AsciiIEquals(UpToNul(other_key), UpToNul(key))) {
      continue;
    }
    if (ini::FindIniValue(written, other_section, other_key) !=
        ini::FindIniValue(bytes, other_section, other_key)) {
      Fail("set: another key reads differently");
    }
  }
  CheckOnlyOnePlaceChanged(bytes, written);
  return 0;
}
