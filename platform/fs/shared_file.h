// The file the digest reads: an existing file opened for reading and writing, never created. On
// Windows it is shared with other readers and writers, so a file another program holds open for
// writing is still read. Read-write on purpose: a file that is read-only, or that another program
// holds without sharing, is reported as an open failure rather than read.
#pragma once

#include <cstdint>
#include <string>

namespace vornak::fs {

class TSharedFile {
 public:
  TSharedFile() = default;
  ~TSharedFile();
  TSharedFile(const TSharedFile&) = delete;
  TSharedFile& operator=(const TSharedFile&) = delete;

  // False when the file cannot be opened (missing, read-only, held, not a file...).
  bool Open(const std::string& path);

  // Moves to `offset` bytes from the start (offset > 0) or from the end (offset < 0). A position
  // before the start fails; one beyond the end does not. False on failure.
  bool Seek(std::int64_t offset);

  // Reads up to `count` bytes; fewer means the end of the file. -1 when reading fails.
  std::int32_t Read(std::uint8_t* buffer, std::int32_t count);

 private:
  // The system's handle: a descriptor, or a Windows HANDLE's value; -1 when closed.
  std::intptr_t FHandle = -1;
};

}  // namespace vornak::fs
