#include "platform/fs/local_files.h"

#include "platform/fs/file_stamp.h"

namespace vornak::fs {

bool FileExists(const std::string& path) {
  // The one rule of what a local file is: the stamp's, which the update pass's checks take.
  return StampAt(path).isFile;
}

}  // namespace vornak::fs
