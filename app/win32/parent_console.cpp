#include "app/win32/parent_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace vornak::win32 {
namespace {

bool Usable(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Points the C stream and the standard handle at the console device.
void Reopen(std::FILE* stream, DWORD which, const char* device, const char* mode) {
  if (std::freopen(device, mode, stream) == nullptr) return;
  SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

}  // namespace

bool StandardOutputSet() {
  return Usable(STD_OUTPUT_HANDLE);
}

bool UseParentConsole() {
  // Noted before attaching: a program started without handles has none that work.
  const bool input = Usable(STD_INPUT_HANDLE);
  const bool output = Usable(STD_OUTPUT_HANDLE);
  const bool error = Usable(STD_ERROR_HANDLE);
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  if (!input) Reopen(stdin, STD_INPUT_HANDLE, "CONIN$", "r");
  if (!output) Reopen(stdout, STD_OUTPUT_HANDLE, "CONOUT$", "w");
  if (!error) Reopen(stderr, STD_ERROR_HANDLE, "CONOUT$", "w");
  return true;
}

}  // namespace vornak::win32
