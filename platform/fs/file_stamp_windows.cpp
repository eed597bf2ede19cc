/*
 * Fills a stamp from one query by name. StampAt first tries the native query, which also reports
 * the change time, and turns to GetFileAttributesExA only when that query could not be made. Both
 * routes refuse folders and devices through IsFileAttributes and leave the stamp zeroed for them.
 * StampClockNow counts in the same ticks and from the same epoch, so its result can be compared
 * with the times in a stamp.
 */
#include "platform/fs/file_stamp.h"

#include <windows.h>
#include <winternl.h>

#include "platform/fs/wide_path_windows.h"

namespace vornak::fs {

namespace {

// Joins the two 32-bit halves into one count: high 1 and low 5 give 4294967301.
std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

// FILE_NETWORK_OPEN_INFORMATION: what NtQueryFullAttributesFile gives of a file by its name.
struct TNetworkOpenInformation {
  // The system fills this structure by position, so the order and widths of the fields must stay
  // as they are.
  LARGE_INTEGER creationTime;
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  LARGE_INTEGER allocationSize;
  LARGE_INTEGER endOfFile;
  ULONG fileAttributes;
};

using TQueryFullAttributes = LONG(NTAPI*)(POBJECT_ATTRIBUTES, TNetworkOpenInformation*);
using TDosPathToNtPath = BOOLEAN(NTAPI*)(PCWSTR, PUNICODE_STRING, PWSTR*, void*);

// The system's functions behind GetFileAttributesEx, which drops the change time; looked up
// once. Absent (never on a system this runs on), stamps come from GetFileAttributesEx.
struct TNtFunctions {
  TQueryFullAttributes queryFullAttributes = nullptr;
  TDosPathToNtPath dosPathToNtPath = nullptr;
  TNtFunctions() {
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
      queryFullAttributes = reinterpret_cast<TQueryFullAttributes>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryFullAttributesFile")));
      dosPathToNtPath = reinterpret_cast<TDosPathToNtPath>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDosPathNameToNtPathName_U")));
    }
  }
};

const TNtFunctions& NtFunctions() {
  static const TNtFunctions functions;
  return functions;
}

bool IsFileAttributes(DWORD attributes) {
  // A folder or a device is no file.
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// False when the query could not be made at all (the caller then asks GetFileAttributesEx).
bool StampFromNtQuery(const std::string& path, TFileStamp& stamp) {
  const TNtFunctions& nt = NtFunctions();
  if (nt.queryFullAttributes == nullptr || nt.dosPathToNtPath == nullptr) return false;
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return false;
  UNICODE_STRING name{};
  // On success this allocates name.Buffer, which the query below reads through `attributes`, so
  // HeapFree must come after the query and before any later return.
  if (!nt.dosPathToNtPath(wide.c_str(), &name, nullptr, nullptr)) return false;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  TNetworkOpenInformation info{};
  const LONG status = nt.queryFullAttributes(&attributes, &info);
  HeapFree(GetProcessHeap(), 0, name.Buffer);
  // Returning true with the stamp untouched means the question was answered, so StampAt does not
  // ask a second time.
  if (status < 0 || !IsFileAttributes(info.fileAttributes)) return true;  // no file
  stamp.isFile = true;
  stamp.size = static_cast<std::uint64_t>(info.endOfFile.QuadPart);
  stamp.kind = info.fileAttributes;
  stamp.modified = info.lastWriteTime.QuadPart;
  stamp.changed = info.changeTime.QuadPart;
  stamp.created = info.creationTime.QuadPart;
  return true;
}

}  // namespace

TFileStamp StampAt(const std::string& path) {
  TFileStamp stamp;
  // c_str() would end at the NUL, and the query would stamp a different, shorter path.
  if (path.find('\0') != std::string::npos) return stamp;
  if (StampFromNtQuery(path, stamp)) return stamp;
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) return stamp;
  if (!IsFileAttributes(info.dwFileAttributes)) return stamp;
  stamp.isFile = true;
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.kind = info.dwFileAttributes;
  stamp.modified = Ticks(info.ftLastWriteTime);
  // This query has no change time, so the last write time stands in for it.
  stamp.changed = Ticks(info.ftLastWriteTime);
  stamp.created = Ticks(info.ftCreationTime);
  return stamp;
}

std::int64_t StampClockNow() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return Ticks(now);
}

}  // namespace vornak::fs
