#include <windows.h>

#include "platform/fs/file_opening.h"

namespace vornak::fs {

bool FileOpensShareOneServer() {
  // Wine's system library names its version; Windows' own has no such function.
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

}  // namespace vornak::fs
