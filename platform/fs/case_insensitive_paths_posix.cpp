// The POSIX side: each folder is listed once and its names matched without regard to letter
// case.
#include "platform/fs/case_insensitive_paths.h"

#include <dirent.h>

#include <utility>

#include "platform/fs/local_files.h"
#include "platform/text/ascii.h"

namespace vornak::fs {

void TCaseInsensitivePaths::TListing::Add(std::string_view name) {
  names.emplace(name);
  // Two spellings of one name and neither asked for exactly: the bytewise smaller one is taken,
  // whatever the listing order, so the choice is the same on every run.
  auto [slot, inserted] = byLower.try_emplace(AsciiLower(name), name);
  if (!inserted && name < slot->second) slot->second = name;
}

std::string TCaseInsensitivePaths::ResolveComponent(const std::string& folder,
                                                    std::string_view name) {
  std::string exact = folder;
  exact += name;
  if (name == "." || name == "..") return exact;
  const TListing& listing = ListingOf(folder);
  if (listing.names.contains(std::string(name))) return exact;
  const auto found = listing.byLower.find(AsciiLower(name));
  if (found == listing.byLower.end()) return exact;
  return folder + found->second;
}

TCaseInsensitivePaths::TListing& TCaseInsensitivePaths::ListingOf(const std::string& folder) {
  if (const auto found = FListings.find(folder); found != FListings.end()) return found->second;
  TListing listing;
  // A folder that cannot be listed (missing, not a folder, no permission) matches nothing, so
  // every name in it keeps its spelling.
  if (folder.find('\0') == std::string::npos) {
    if (DIR* directory = ::opendir(folder.c_str())) {
      listing.listed = true;
      while (const dirent* item = ::readdir(directory)) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..") listing.Add(name);
      }
      ::closedir(directory);
    }
  }
  return FListings.emplace(folder, std::move(listing)).first->second;
}

bool TCaseInsensitivePaths::MayExist(const std::string& path) {
  const std::size_t lastSeparator = path.rfind(kPathSeparator);
  if (lastSeparator == std::string::npos || lastSeparator + 1 == path.size()) return true;
  const TListing& listing = ListingOf(path.substr(0, lastSeparator + 1));
  return !listing.listed || listing.names.contains(path.substr(lastSeparator + 1));
}

void TCaseInsensitivePaths::NoteAdded(const std::string& path) {
  const std::size_t lastSeparator = path.rfind(kPathSeparator);
  if (lastSeparator == std::string::npos || lastSeparator + 1 == path.size()) return;
  const auto listing = FListings.find(path.substr(0, lastSeparator + 1));
  if (listing != FListings.end()) listing->second.Add(path.substr(lastSeparator + 1));
}

void TCaseInsensitivePaths::Forget() {
  FFolders.clear();
  FListings.clear();
}

}  // namespace vornak::fs
