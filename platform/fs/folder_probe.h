// Whether this program may write into a folder, found before a pass by making and removing one
// small file there, so that a folder the player cannot write (under "Program Files" without
// administrator rights, a folder of another user) is reported once rather than by a red line per
// file.
#pragma once

#include <optional>
#include <string>

namespace vornak::fs {

// Nothing when a file can be made in `folder` (with its trailing separator); else the system's
// reason ("Permission denied", "Read-only file system", "Access is denied.").
std::optional<std::string> FolderWriteProblem(const std::string& folder);

}  // namespace vornak::fs
