// Which add-on folder a pass works on. As on Windows, the program's own folder or the one --dir
// names. A program installed for the whole system (its binary in the install's program folder,
// e.g. /usr/libexec/vornakupd/) sits in no add-on folder: there the folder given with --dir is
// remembered in the user's configuration and used when no --dir is given, so that a player whose
// add-on lives inside a Wine or Proton prefix names it once and then starts the program from the
// desktop menu. A program anywhere else (a build folder, a copy in the add-on folder) remembers
// nothing and reads nothing.
#pragma once

#include <optional>
#include <string>

namespace vornak {

// Where the decision is made from; filled from the running system by AddonFolder(dirOption).
struct TAddonFolderPlaces {
  std::string executableDir;                // the program's folder, with its trailing separator
  std::optional<std::string> installedDir;  // the install's program folder, if this build has one
  std::optional<std::string> rememberFile;  // where the folder is remembered (no home: nothing)
};

// "$XDG_CONFIG_HOME/vornakupd/addon-folder" when XDG_CONFIG_HOME is an absolute path, else
// "$HOME/.config/vornakupd/addon-folder", else nothing.
std::optional<std::string> RememberFileFor(const char* xdgConfigHome, const char* home);

// The add-on folder with its trailing separator. Throws std::runtime_error with the line for the
// user when --dir names no folder, or when an installed program has no folder to work on.
std::string AddonFolder(const std::optional<std::string>& dirOption,
                        const TAddonFolderPlaces& places);

// The same for the running program.
std::string AddonFolder(const std::optional<std::string>& dirOption);

}  // namespace vornak
