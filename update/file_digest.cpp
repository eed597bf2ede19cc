#include "update/file_digest.h"

#include <cstdint>

#include "platform/fs/local_files.h"
#include "update/hash.h"
#include "update/md5.h"

namespace vornak {

std::string FileDigestText(const std::string& Path) {
  // Only a regular file (links followed) is a local file. Anything else, a FIFO or a device
  // included, yields no digest and so is never opened: opening or reading one could block.
  if (!fs::FileExists(Path)) return {};
  std::uint8_t state[MD5StateSize];
  {
    // A fresh engine per digest, gone on every path; an error travels on with no text returned.
    TMD5Hash engine;
    engine.StartDigest(state, std::string_view{});
    engine.DigestFile(Path, 0, -1);
  }
  return MD5DigestText(state);
}

}  // namespace vornak
