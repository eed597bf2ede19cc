// Where the add-on lives: the program's own folder, as on Windows, or the folder named by --dir.
// Every local path of a pass starts with this text, which ends with the separator.
#pragma once

#include <optional>
#include <string>

namespace vornak {

// The folder of the running executable, with its trailing separator. When the system does not
// tell where the executable is, the current folder stands in.
std::string ExecutableDirectory();

// The same, as an absolute path, and nothing when the system does not tell it: for what must come
// from the executable's own folder and nowhere else (the window module).
std::optional<std::string> KnownExecutableDirectory();

// --dir made absolute, with one trailing separator, or ExecutableDirectory() when absent.
// Throws std::runtime_error when the named folder does not exist.
std::string ProgramDirectory(const std::optional<std::string>& dirOption);

}  // namespace vornak
