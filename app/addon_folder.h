// Which add-on folder a pass works on. As on Windows, the program's own folder or the one --dir
// names. A program installed for the whole system (its binary in the install's program folder,
// e.g. /usr/libexec/vornakupd/) sits in no add-on folder: there the folder given with --dir is
// remembered in the user's configuration and used when no --dir is given, so that a player whose
// add-on lives inside a Wine or Proton prefix names it once and then starts the program from the
// desktop menu. Only a window start remembers (the folder chooser, or --dir given to a start
// without --console): a console pass with --dir is for that run, so that a check of another
// folder never moves the menu entry's folder. A program anywhere else (a build folder, a copy in
// the add-on folder) remembers nothing and reads nothing.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace vornak {

// Where the decision is made from; filled from the running system by AddonFolder(dirOption).
struct TAddonFolderPlaces {
  std::string executableDir;                // the program's folder, with its trailing separator
  std::optional<std::string> installedDir;  // the install's program folder, if this build has one
  std::optional<std::string> rememberFile;  // where the folder is remembered (no home: nothing)
};

// No add-on folder is known: an installed program with nothing remembered (or no home to
// remember in), or a remembered folder that is not there any more. A window face offers the
// folder chooser for it; the console prints what() and ends.
class ENoAddonFolder : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The places of the running program.
TAddonFolderPlaces RunningAddonFolderPlaces();

// Where a folder chooser for the add-on folder opens: the remembered folder, or the nearest
// folder above it that still exists; else the first that exists of the Wine prefix's drive_c
// (`winePrefix`, WINEPREFIX, when absolute), ~/.wine/drive_c and Steam's library folders
// (~/.steam/steam/steamapps/common, ~/.local/share/Steam/steamapps/common); else the user's home
// (HOME); else nothing.
std::optional<std::string> ChooserStartFolder(const TAddonFolderPlaces& places, const char* home,
                                              const char* winePrefix);

// "$XDG_CONFIG_HOME/vornakupd/addon-folder" when XDG_CONFIG_HOME is an absolute path, else
// "$HOME/.config/vornakupd/addon-folder", else nothing.
std::optional<std::string> RememberFileFor(const char* xdgConfigHome, const char* home);

// The add-on folder with its trailing separator; it remembers nothing. Throws std::runtime_error
// with the line for the user when --dir names no folder, and ENoAddonFolder when an installed
// program has no folder to work on.
std::string AddonFolder(const std::optional<std::string>& dirOption,
                        const TAddonFolderPlaces& places);

// The same for the running program.
std::string AddonFolder(const std::optional<std::string>& dirOption);

// The exit status of a start on an add-on folder this user may not write.
inline constexpr int kFolderNotWritableStatus = 4;

// The console's line for it, without the program's name: "the add-on folder FOLDER cannot be
// written (REASON): ...".
std::string FolderNotWritableText(const std::string& folder, const std::string& reason);

// Whether `folder` (with its trailing separator) looks like an add-on folder the updater has
// worked on or that holds the add-on: one of the folders "vornak" and "images", or one of the
// files "vornakupd.ini" and "vornakupd-list.cache" (names in any letter case). A downloads
// folder, a desktop or the folder an archive was unpacked into holds none of them.
bool LooksLikeAddonFolder(const std::string& folder);

// A window start's folder (as AddonFolder gave it), remembered by an installed program for the
// starts without --dir; a program outside the install remembers nothing. A folder that cannot be
// remembered is no failure: the pass runs on it all the same.
void RememberAddonFolder(const std::string& folder, const TAddonFolderPlaces& places);

}  // namespace vornak
