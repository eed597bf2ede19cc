// Questions the update pass asks of the local file system, answered the same way everywhere.
#pragma once

#include <string>
#include <string_view>

namespace vornak::fs {

// The folder separator of local paths.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// True for a character that ends a folder's name in a local path: "/" here; "\\", "/" and ":" (a
// drive) on Windows.
bool IsFolderSeparator(char c);

// True when the path does not depend on the current folder: "/..." here; on Windows a drive with
// its root ("C:\...", "C:/...") or a network path ("\\server\...").
bool IsAbsolutePath(std::string_view path);

// A local file is a regular file, links followed. A directory, FIFO, device or socket counts as
// no file (so it is downloaded, and storing replaces it).
bool FileExists(const std::string& path);

// True when the path names an existing directory, links followed.
bool IsDirectory(const std::string& path);

// Creates that one directory (its parent must exist). Throws EInOutError with the system's code,
// e.g. "I/O error 183" when something already has that name.
void MakeDirectory(const std::string& path);

// Removes the file (or link) at `path`, never a folder; false when it could not be removed.
bool RemoveLocalFile(const std::string& path);

}  // namespace vornak::fs
