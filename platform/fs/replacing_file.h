// Replacing a file in one step. The new content is written to a temporary file beside the target,
// "." + the target's name + ".vornakupd-part", and renamed over the target only once it is
// complete, so a failed or cut-off write never leaves a half-written file where the old one was.
// A link at the target is replaced itself, never written through. No fsync: a file damaged by a
// crash is found by its digest on the next pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornak::fs {

// The temporary file that replacing `target` writes, or empty text when the target's path has no
// file name (it ends with a separator or is empty). A name too long to take the added "." and
// ".vornakupd-part" is cut short, with a digest of the whole name, so the temporary name stays
// within 255 bytes.
std::string TemporaryPathFor(const std::string& target);

// Whether a file name (no folder) has the form of a temporary file that TemporaryPathFor gives:
// "." + at least one byte + ".vornakupd-part", the cut-short names of long targets included.
// Tools that list a tree skip these.
bool IsTemporaryName(std::string_view name);

// Removes a temporary file left behind for `target` by an earlier run that ended while writing
// it. Errors are ignored: nothing may be there.
void RemoveStaleTemporary(const std::string& target);

// The size of the regular file at `path`, or nothing when there is none (a link is not followed).
std::optional<std::uint64_t> RegularFileSize(const std::string& path);

// Whether anything is at `path`: a file, a folder, a link (not followed) or another kind; also
// true when the system cannot tell (a right refused on the way), so that a clean-up still tries.
bool AnythingAt(const std::string& path);

// Writes `bytes` as the whole content of the file at `path`, creating it or truncating it first.
// False when it cannot be written, and when a link or anything but a regular file is at the
// path (a link is never written through).
bool WriteSmallFile(const std::string& path, std::string_view bytes);

// One replacement: Open, any number of Write calls, then Commit. Dropping it before Commit (or
// after a failed step) removes the temporary file and leaves the target as it was. Not shared
// between threads.
class TReplacingFile {
 public:
  TReplacingFile() = default;
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;
  ~TReplacingFile();

  // Creates the temporary file for `target`, removing a stale one first. The new file gets the
  // permission bits of the regular file it replaces, or the usual default for a new file.
  // False when the target has no file name or the temporary file cannot be created.
  bool Open(const std::string& target);
  // Takes up the temporary file that an earlier replacement of `target` kept (Keep): opens it
  // for writing after its first `keep` bytes, dropping any that follow them. False when there is
  // none, when what is at its name is a link or no regular file, or when it holds fewer bytes.
  bool Reopen(const std::string& target, std::uint64_t keep);
  // Writes all `count` bytes; false when any of them cannot be written (disk full, file size
  // limit, I/O error).
  bool Write(const void* data, std::size_t count);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // Closes the temporary file and renames it over the target. False when either fails; the
  // temporary file is then removed.
  bool Commit();
  // Closes the temporary file and leaves it for a later Reopen instead of removing it (a body cut
  // short, kept to be resumed); the target stays as it was.
  void Keep();

  // After a step that failed: the line that says why (platform/fs/system_reason.h, naming the
  // target when a right was refused); empty when the system gave no reason.
  std::string FailureReason() const;

 private:
  void Discard() noexcept;

  std::string FTarget;
  std::string FTemporary;
  // The temporary file's descriptor, or a Windows HANDLE's value; -1 when none is open.
  std::intptr_t FHandle = -1;
  int FError = 0;  // the system's code of the last step that failed
};

}  // namespace vornak::fs
