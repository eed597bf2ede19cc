// The updater's own files in the add-on folder, which no list entry may name: a list that could
// replace the settings file could move every later pass to another server, one that could replace
// the list's kept copy could make that copy say anything, and one that could replace the program
// would run the publisher's code unchecked. An entry that names one of them is refused by the pass
// and left out by vornak-mklist.
#pragma once

#include <string>
#include <string_view>

namespace vornak {

// The names, as the program writes them.
inline constexpr const char* kSettingsFileName = "vornakupd.ini";
inline constexpr const char* kListCopyName = "vornakupd-list.cache";
// The program on Linux, and the module its window is built as (app/window_module.h); on Windows
// the program and its console twin.
inline constexpr const char* kProgramFileName = "vornakupd";
inline constexpr const char* kWindowModuleFileName = "libvornakupd-window.so";
inline constexpr const char* kWindowsProgramFileName = "vornakupd.exe";
inline constexpr const char* kWindowsConsoleProgramFileName = "vornakupd.com";

enum class TOwnFile {
  None,       // not one of the updater's files
  Settings,   // the settings file
  ListCopy,   // the kept copy of the list
  Program,    // the program or its window module
  Temporary,  // a name the updater gives its temporary files
};

// Which of the updater's files the entry with these LocalPath and FileName would be. Names match
// as local paths do: ASCII letters without regard to case, "/" and "\" both as separators, empty
// and "." components dropped. The settings file, the list copy and the program's files live at
// the add-on folder's top, so those names count there, as the entry's file or as a folder it
// would need (a folder "vornakupd.ini" would keep the settings file from being written); the
// temporary names count in any folder. A name Windows takes for one of them counts as that name
// too: trailing dots and spaces, which the system drops, and a file stream (":stream") are cut
// off first.
TOwnFile OwnFileOf(std::string_view localPath, std::string_view fileName);

// Whether a file name (no folder) has the form of a temporary file the updater writes: a stored
// file's ("." + name + ".vornakupd-part", platform/fs/replacing_file.h) or a settings file's
// (platform/ini/ini_file.h: "." + name + ".vornakupd-" + digits + "-" + digits).
bool IsOwnTemporaryName(std::string_view name);

// The reason the pass gives for refusing such an entry, in English or Korean (UTF-8); empty text
// for TOwnFile::None.
std::string OwnFileText(TOwnFile kind, bool korean);

}  // namespace vornak
