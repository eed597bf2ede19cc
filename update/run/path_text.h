// The text helpers of the pass: URL-encoding a file name and swapping path separators.
#pragma once

#include <string>
#include <string_view>

namespace vornak {

// The name as the server's addresses spell it: a space as "+", ASCII letters and digits as
// they are, every other byte as "%XX" (upper-case hexadecimal).
std::string UrlEncodeName(std::string_view text);
// The text with every "/" turned into "\", and the other way round.
std::string SlashesToBackslashes(std::string_view text);
std::string BackslashesToSlashes(std::string_view text);

}  // namespace vornak
