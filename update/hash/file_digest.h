// The digest the update pass compares with the list: MD5 of a local file's whole content.
#pragma once

#include <atomic>
#include <string>

#include "platform/fs/file_stamp.h"

namespace vornak {

struct TDigestProfile;

// 32 lower-case hexadecimal digits, or empty text when no file exists at the path: only a regular
// file counts (links followed); a directory, FIFO, device or socket counts as no file. Throws
// EHashError when the file exists but cannot be opened for reading and writing (code 8, so also a
// read-only file) or read (code 10). Safe to call from any thread.
std::string FileDigestText(const std::string& path);

// What the update pass learns of a local file: the file's stamp, taken before its first byte
// was read, and its digest as FileDigestText gives it (empty when there is no file).
struct TLocalFileCheck {
  fs::TFileStamp stamp;
  std::string digest;
};

// FileDigestText with the stamp it looked at, and the same errors. With `cancel` set during the
// reading, false and no digest (for a digest made ahead that is no longer wanted). With a
// profile, the time spent reading and hashing is added to it.
bool CheckLocalFile(const std::string& path, TLocalFileCheck& check,
                    const std::atomic<bool>* cancel = nullptr, TDigestProfile* profile = nullptr);

}  // namespace vornak
