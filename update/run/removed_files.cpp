/*
 * Deletes local files that the previous list named and the current one does not. Each previous
 * entry is resolved to a local path and marked if it is the updater's own, NoLongerListed narrows
 * these to candidates, and StillAsPublished decides once the file on disk has been checked. Paths
 * are compared as text, so `listed` must hold paths resolved the same way.
 */
#include "update/run/removed_files.h"

#include <exception>
#include <unordered_set>

#include "platform/fs/local_files.h"
#include "platform/text/ascii.h"
#include "update/hash/file_digest.h"
#include "update/run/local_path.h"
#include "update/run/own_files.h"
#include "update/run/update_run.h"

namespace vornak {
namespace {

bool IsDigest(std::string_view md5) {
  if (md5.size() != 32) return false;
  for (const char c : md5) {
    if (AsciiHexValue(c) < 0) return false;
  }
  return true;
}

}  // namespace

std::vector<TPreviousEntry> NoLongerListed(const std::vector<TPreviousEntry>& previous,
                                           const std::vector<std::string>& listed) {
  std::unordered_set<std::string> current;
  for (const std::string& path : listed) current.insert(AsciiLower(path));
  std::unordered_set<std::string> taken;
  std::vector<TPreviousEntry> gone;
  for (const TPreviousEntry& entry : previous) {
    // Skipped before `taken` is touched, so a later entry for the same path with a proper digest
    // can still be chosen.
    if (entry.ownFile || !IsDigest(entry.md5)) continue;
    const std::string key = AsciiLower(entry.path);
    // With previous "a.lua", "B.lua", "b.lua" and listed "A.lua", only "B.lua" is kept, with its
    // own MD5.
    if (current.contains(key) || !taken.insert(key).second) continue;
    gone.push_back(entry);
  }
  return gone;
}

bool StillAsPublished(bool isFile, std::string_view digest, std::string_view listedMd5) {
  // Without the IsDigest test, an empty digest would equal an empty listed MD5.
  return isFile && IsDigest(listedMd5) && AsciiIEquals(digest, listedMd5);
}

void RemoveFilesThePublisherRemoved(APassReport& report, APassQuestions& ask, TLocalPaths& paths,
                                    const TUpdateInfo& previous,
                                    const std::vector<std::string>& listed) {
  std::vector<TPreviousEntry> entries;
  entries.reserve(previous.Count());
  for (std::size_t index = 0; index < previous.Count(); ++index) {
    const RUpdateInfo& entry = previous.Entry(index);
    entries.push_back({paths.LocalPath(entry.LocalPath, entry.FileName), entry.MD5,
                       OwnFileOf(entry.LocalPath, entry.FileName) != TOwnFile::None});
  }
  for (const TPreviousEntry& entry : NoLongerListed(entries, listed)) {
    // Asked before each file, so a stop leaves the remaining files in place; those already removed
    // stay removed.
    if (ask.StopRequested()) return;
    TLocalFileCheck check;
    try {
      CheckLocalFile(entry.path, check);
    } catch (const std::exception&) {
      continue;  // a file that cannot be read is not known to be the publisher's
    }
    if (!StillAsPublished(check.stamp.isFile, check.digest, entry.md5)) continue;
    if (fs::RemoveLocalFile(entry.path)) report.AddLine(clBlue, entry.path + " - Removed");
  }
}

}  // namespace vornak
