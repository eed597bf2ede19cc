// The digest the update pass compares with the list: MD5 of a local file's whole content.
#pragma once

#include <string>

namespace vornak {

// 32 lower-case hexadecimal digits, or empty text when no file exists at the path (a directory
// counts as no file). Throws EHashError when the file exists but cannot be opened or read.
std::string FileDigestText(const std::string& Path);

}  // namespace vornak
