#include <windows.h>

#include <string_view>

#include "platform/fs/folder_walk.h"
#include "platform/fs/wide_path_windows.h"

namespace vornak::fs {

namespace {

// The name in the ANSI code page, or nothing when it cannot be written there exactly (a name
// with a character outside it would come back as another name).
bool NarrowName(const wchar_t* wide, std::string& name) {
  BOOL lossy = FALSE;
  const int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &lossy);
  if (length <= 1 || lossy) return false;
  name.assign(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, name.data(), length, nullptr,
                      nullptr);
  name.pop_back();  // the terminating NUL
  return true;
}

}  // namespace

void ForEachFolder(const std::string& root,
                   const std::function<void(const std::string& folder,
                                            const std::vector<std::string>& files)>& visit) {
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    const std::string folder = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW item;
    const HANDLE search =
        FindFirstFileExW((WidePath(folder) + L"*").c_str(), FindExInfoBasic, &item,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) continue;
    std::vector<std::string> files;
    do {
      const std::wstring_view wide = item.cFileName;
      if (wide == L"." || wide == L"..") continue;
      // Junctions, mount points and links lead out of the tree, or back into it.
      if ((item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
      std::string name;
      if (!NarrowName(item.cFileName, name)) continue;
      if ((item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        pending.push_back(folder + name + "\\");
      } else {
        files.push_back(std::move(name));
      }
    } while (FindNextFileW(search, &item));
    FindClose(search);
    visit(folder, files);
  }
}

void RemoveFileQuietly(const std::string& path) {
  DeleteFileW(WidePath(path).c_str());
}

}  // namespace vornak::fs
