// INI text as the Windows profile service reads and edits it, as plain functions over the file's
// bytes: no file access here (that is ini_file.h), so the rules can be tested with tables and
// fuzzed.
//
// The rules (learnt by running the service itself on a table of files, see
// tests/wine/ini_differential.py):
// - Lines end at LF, at CR, or at CR LF. A UTF-8 byte order mark at the start of the file is
//   skipped when reading and kept when writing.
// - A line whose first non-blank byte is "[" and that holds a "]" after it opens a section; its
//   name is the text up to the last "]" of the line, blanks around it dropped ("[A]B]" is "A]B",
//   "[A] ; x" is "A"). A "[" line without "]" opens nothing and is never a key. A line whose first
//   non-blank byte is ";" is a comment; blank lines are nothing.
// - Every other line is a key line: the name is the text before the first "=", the value the text
//   after it, each cut at a NUL byte and with surrounding blanks dropped; a value enclosed in a
//   matching pair of double or single quotes loses them. Nothing else in a value is special: "1 ;
//   on" is the value "1 ; on". A line without "=" is a key without a value: its name is the whole
//   line, blanks dropped, and it reads as missing.
// - Section and key names match without regard to ASCII letter case. Lines before the first
//   section belong to none. Only the first section of a name counts: the keys of a later section
//   of the same name are never found, for reading or writing. Within it the first key line of a
//   name wins, also when it has no value. An empty section name is never found.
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
  Kind kind = Kind::Other;     // Other: a "[" line without "]"
  std::size_t begin = 0;       // first byte of the line in the file
  std::size_t nameBegin = 0;   // Key: first byte of the key name; otherwise the first non-blank
  std::size_t contentEnd = 0;  // end of the line's text, before its line ending
  std::size_t end = 0;         // after the line ending (== contentEnd on a last unterminated line)
  std::string_view name;       // Section and Key: the name, blanks dropped
  std::string_view value;      // Key: the value, blanks and one pair of quotes dropped
  bool hasValue = false;       // Key: the line holds "="
};

// Splits and classifies every line of the file. The views point into `bytes`.
std::vector<TIniLine> ParseIniLines(std::string_view bytes);

// The value of `key` in `section`, or nothing when the section or the key is missing or the key's
// line has no "=". A NUL byte ends either name, as it does for the service's interface.
std::optional<std::string> FindIniValue(std::string_view bytes, std::string_view section,
                                        std::string_view key);

// Throws std::invalid_argument for a section, key or value that a write would not find or read
// back as given: an empty section name or one with blanks around it, a key with "=" in it, ";" or
// "[" at its start or blanks around it, a line break or a NUL byte in any of them. The
// profile service stores those anyway and later reads back something else.
void CheckIniStorable(std::string_view section, std::string_view key, std::string_view value);

// The file's bytes after `key` in `section` has been set to `value`. Only that key's line changes
// (to the key as spelt in the file, "=" and the value, as the service writes it: without blanks
// before the value); a missing key is added after the last key line of its section (or right
// after the section's header line), a missing section at the end of the file. Added lines take
// the file's line ending (the one of its first line), or `endingForNewText` when the file has none
// yet. Every other byte is kept as it is, where the service would rewrite the whole file (dropping
// blank lines and blanks around names, ending every line with CR LF): every later read gives the
// same either way. Throws std::invalid_argument for what CheckIniStorable refuses. A value is read
// back as the service reads it: blanks around it and one pair of enclosing quotes are not part of
// it.
std::string SetIniValue(std::string_view bytes, std::string_view section, std::string_view key,
                        std::string_view value, TLineEnding endingForNewText);

}  // namespace vornak::ini
