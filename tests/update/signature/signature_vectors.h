// Fixed keys, a list and signatures over it, made with the openssl command line (openssl ecparam
// -name prime256v1, openssl dgst -sha256 -sign, the DER signature's r and s then written as 32
// bytes each), not by our own code: the signature tests check them through whichever library the
// build uses, so the Windows build checks the same ones under Wine.
#pragma once

#include <cstdint>
#include <string_view>

namespace vornak::signature_vectors {

inline constexpr std::string_view kKeyA =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEaE7gcMhT0L27hRWVXhkGEIfS3cvNWeApbNkj8M5beijS1v6h6n7gh9A1"
    "1oBFQ4i4KfP8eKhTRRxoa3rm8AliIg==";
inline constexpr std::string_view kKeyB =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAETkDg1jenoPUZ6nrhqghBypHxzAE9vQg3JfAZT2k0lqgq1XenMEcybAvQ"
    "mlLRm6BeGJOrOjrfOOuy+9VbLakNjA==";

// The list the signatures cover, CR LF line ends and a backslash included, byte for byte.
inline constexpr std::string_view kList =
    "<?xml version=\"1.0\"?>\r\n<Files>\r\n<File><FileName>a.png</FileName>"
    "<MD5>0cc175b9c0f1b6a831c399e269772661</MD5><Name>a</Name><Modified>1</Modified>"
    "<Size>1</Size><LocalPath>images\\maps\\</LocalPath><ServerPath>images/maps/</ServerPath>"
    "</File>\r\n</Files>\r\n";

// Key A over SignedListHeader(7, none) + kList.
inline constexpr std::string_view kSigA7 =
    "9WthbX0p1Nq/HsW3OEcWSNaLzNiK9tY0Ldc2Lm4XJZdhF+/D8myr6bPyllMVtk/SCyC2/epIg6B/9ADOE3xyWQ==";
// Key A over SignedListHeader(7, 2030-01-01T00:00:00Z) + kList.
inline constexpr std::string_view kSigA7Expiring =
    "gAS2Au3jOxakBXOVM6rf2DSusvpkx1YDi98tx1q/FjvEmTet+gbPBMj9HtFoT+DrXI+82S3/3DyuplNP0HCY2w==";
// Key B over SignedListHeader(7, none) + kList.
inline constexpr std::string_view kSigB7 =
    "S7eGhTWRwL+C6MFZXnSua46FN9gby64vYWOSTqauJtjZL5PQ6yHSygvPJXaYn5SjmEi1IVT5Wme+aZwkPnoIWg==";

inline constexpr std::int64_t kNow = 1765800000;  // December 2025

}  // namespace vornak::signature_vectors
