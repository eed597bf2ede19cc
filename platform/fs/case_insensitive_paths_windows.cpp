// The Windows side: the file system already ignores letter case, so paths are only joined. A
// folder is listed (once, when first asked) only to tell whether a name may exist there, which
// spares asking the file system about a name that is not there: on some file systems, and under
// Wine on every one, such a question scans the whole folder for a match in another letter case.
#include "platform/fs/case_insensitive_paths.h"

#include <windows.h>

#include <utility>

#include "platform/fs/local_files.h"
#include "platform/fs/wide_path_windows.h"

namespace vornak::fs {

namespace {

// A name as the listing keeps it: upper-cased by the system's rules, as UTF-8.
std::string NameKey(std::wstring name) {
  if (name.empty()) return {};
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  const int length = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string key(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), key.data(), length,
                      nullptr, nullptr);
  return key;
}

// Where the last name of a path starts: after its last folder separator.
std::size_t NameStart(const std::string& path) {
  std::size_t start = path.size();
  while (start > 0 && !IsFolderSeparator(path[start - 1])) --start;
  return start;
}

}  // namespace

void TCaseInsensitivePaths::TListing::Add(std::string_view name) {
  names.insert(NameKey(WidePath(name)));
}

std::string TCaseInsensitivePaths::ResolveComponent(const std::string& folder,
                                                    std::string_view name) {
  std::string path = folder;
  path += name;
  return path;
}

TCaseInsensitivePaths::TListing& TCaseInsensitivePaths::ListingOf(const std::string& folder) {
  if (const auto found = FListings.find(folder); found != FListings.end()) return found->second;
  TListing listing;
  // A folder that cannot be listed tells nothing: every name in it may exist.
  if (folder.find('\0') == std::string::npos) {
    WIN32_FIND_DATAW item;
    const HANDLE search =
        FindFirstFileExW((WidePath(folder) + L"*").c_str(), FindExInfoBasic, &item,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search != INVALID_HANDLE_VALUE) {
      listing.listed = true;
      do {
        listing.names.insert(NameKey(item.cFileName));
      } while (FindNextFileW(search, &item));
      FindClose(search);
    }
  }
  return FListings.emplace(folder, std::move(listing)).first->second;
}

bool TCaseInsensitivePaths::MayExist(const std::string& path) {
  const std::size_t nameStart = NameStart(path);
  if (nameStart == 0 || nameStart == path.size()) return true;
  const TListing& listing = ListingOf(path.substr(0, nameStart));
  return !listing.listed || listing.names.contains(NameKey(WidePath(path.substr(nameStart))));
}

void TCaseInsensitivePaths::NoteAdded(const std::string& path) {
  const std::size_t nameStart = NameStart(path);
  if (nameStart == 0 || nameStart == path.size()) return;
  const auto listing = FListings.find(path.substr(0, nameStart));
  if (listing != FListings.end()) listing->second.Add(path.substr(nameStart));
}

void TCaseInsensitivePaths::Forget() {
  FFolders.clear();
  FListings.clear();
}

}  // namespace vornak::fs
