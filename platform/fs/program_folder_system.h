// What program_folder.cpp asks of the system, one source per system. Not for other callers.
#pragma once

#include <optional>
#include <string>

namespace vornak::program_folder_detail {

// The running executable's path as the system tells it, or nothing.
std::optional<std::string> ExecutablePath();

// The folder that stands in when the executable's is unknown.
std::string StandInFolder();

// `option` made absolute and normal in the form every other path of the program takes, or as
// given when the system cannot do that.
std::string FullFolderPath(const std::string& option);

}  // namespace vornak::program_folder_detail
