// INI text as the Windows profile service reads and edits it, as plain functions over the file's
// bytes: no file access here (that is ini_file.h), so the rules can be tested with tables and
// fuzzed.
//
// The rules:
// - Lines end at LF; a CR right before the LF belongs to the line ending. A UTF-8 byte order
//   mark at the start of the file is skipped when reading and kept when writing.
// - A line whose first non-blank byte is "[" opens a section; its name is the text up to the
//   first "]" (or the end of the line), blanks around it dropped. A line whose first non-blank
//   byte is ";" is a comment. Any other line holding "=" is a key line: the name is the text
//   before the first "=", the value the text after it, both with surrounding blanks dropped. A
//   value enclosed in a matching pair of double or single quotes loses them. Nothing else in a
//   value is special: "1 ; on" is the value "1 ; on". Other lines are kept and never match.
// - Section and key names match without regard to ASCII letter case. Lines before the first
//   section belong to none. When a section name appears more than once, its keys are looked up
//   in file order across all of them; the first matching key line wins, for reading and for
//   writing alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornak::ini {

enum class TLineEnding { CrLf, Lf };

struct TIniLine {
  enum class Kind { Blank, Comment, Section, Key, Other };
  Kind kind = Kind::Other;
  std::size_t begin = 0;       // first byte of the line in the file
  std::size_t nameBegin = 0;   // Key: first byte of the key name; otherwise the first non-blank
  std::size_t contentEnd = 0;  // end of the line's text, before its line ending
  std::size_t end = 0;         // after the line ending (== contentEnd on a last unterminated line)
  std::string_view name;       // Section and Key: the name, blanks dropped
  std::string_view value;      // Key: the value, blanks and one pair of quotes dropped
};

// Splits and classifies every line of the file. The views point into `bytes`.
std::vector<TIniLine> ParseIniLines(std::string_view bytes);

// The value of `key` in `section`, or nothing when the section or the key is missing.
std::optional<std::string> FindIniValue(std::string_view bytes, std::string_view section,
                                        std::string_view key);

// The file's bytes after `key` in `section` has been set to `value`. Only that key's line changes
// (to the key as spelt in the file, "=" and the value); a missing key is added after the last key
// line of its section (or right after the section's header line), a missing section at the end of
// the file. Added lines take the file's line ending (the one of its first line), or
// `endingForNewText` when the file has none yet. Every other byte is kept as it is. Throws
// std::invalid_argument for names that could not be found again ("]" in a section name, "=" in a
// key, a line break) and for a value with a line break. A value is read back as the profile
// service reads it: blanks around it and one pair of enclosing quotes are not part of it.
std::string SetIniValue(std::string_view bytes, std::string_view section, std::string_view key,
                        std::string_view value, TLineEnding endingForNewText);

}  // namespace vornak::ini
