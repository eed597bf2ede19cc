// The digest the update pass compares with the list: MD5 of a local file's whole content.
#pragma once

#include <string>

namespace vornak {

// 32 lower-case hexadecimal digits, or empty text when no file exists at the path: only a regular
// file counts (links followed); a directory, FIFO, device or socket counts as no file. Throws
// EHashError when the file exists but cannot be opened for reading and writing (code 8, so also a
// read-only file) or read (code 10). Safe to call from any thread.
std::string FileDigestText(const std::string& Path);

}  // namespace vornak
