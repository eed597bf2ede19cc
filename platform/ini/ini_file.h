// One key of an INI file on disk, read and written the way the Windows profile service does it
// (GetPrivateProfileString / WritePrivateProfileString). On Windows that service itself does the
// work (ini_file_windows.cpp); elsewhere our own code does (ini_file_posix.cpp, with the text rules
// of ini_text.h), and tests/wine/ini_differential.py checks under Wine that every later read
// gives what the service would give. Paths are full paths: the service takes a bare name as one in
// the Windows folder, so a path that is not absolute is refused on Windows.
//
// Where the two sides differ on purpose: the POSIX side keeps every other byte of the file
// (comments and blank lines where they were, the file's own line endings; LF in a new file), and
// never leaves a half-written file: the new content goes to a temporary file beside the original
// ("." + name + ".vornakupd-<n>"), is flushed to disk and then renamed over it, with the
// original's permission bits (and owner, where allowed). Only when the folder forbids creating
// that temporary file while the file itself may be written is the file rewritten in place. A file
// the user may not write fails, as with the profile service, even where the folder would allow
// replacing it. A link is written through: the file it points to is replaced, not the link. The
// service rewrites the whole file with CR LF endings, without blank lines.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vornak::ini {

// A write that failed. what() names the step and the system's reason; callers turn it into
// their own text.
class EIniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value of `key` in `section` of the file at `path`; `defaultValue` when the file, the
// section or the key is missing or the file cannot be read. (On Windows the service hands back the
// default without its trailing blanks.)
std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue);

// Sets `key` in `section` of the file at `path` to `value`, creating the file when there is none.
// Throws EIniWriteError on any failure, and for names and values the service would store but not
// read back as given (CheckIniStorable in ini_text.h); the file is then as it was. On POSIX a file
// that already holds the resulting bytes is left untouched.
void WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);

}  // namespace vornak::ini
