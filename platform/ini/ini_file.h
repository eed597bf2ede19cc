// One key of an INI file on disk, read and written the way the Windows profile service does it
// (GetPrivateProfileString / WritePrivateProfileString); the text rules are in ini_text.h.
//
// A write never leaves a half-written file: the new content goes to a temporary file beside the
// original ("." + name + ".vornakupd-<n>"), is flushed to disk and then renamed over it, with the
// original's permission bits (and owner, where allowed). Only when the folder forbids creating
// that temporary file while the file itself may be written is the file rewritten in place. A file
// the user may not write fails, as with the profile service, even where the folder would allow
// replacing it. A link is written through: the file it points to is replaced, not the link.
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
// section or the key is missing or the file cannot be read.
std::string ReadIniString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue);

// Sets `key` in `section` of the file at `path` to `value`, creating the file when there is none
// (with CRLF line endings on Windows, LF elsewhere). Leaves the file untouched when it already
// reads back as the same bytes. Throws EIniWriteError on any failure; the file is then as it was.
void WriteIniString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);

}  // namespace vornak::ini
