/*
 * Resolves the folder a pass writes to from the --dir value, the program's own location and a
 * one-line file holding an earlier choice. RunningAddonFolderPlaces gathers the environment and
 * the executable's folder into one struct, which the other decisions take as input. AddonFolder
 * reads the file but never writes it; RememberAddonFolder writes it, given the folder AddonFolder
 * returned. InstalledProgram gates both, whereas ChooserStartFolder reads the file whenever a path
 * for it is set.
 */
#include "app/addon_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/list_copy.h"
#include "app/settings.h"
#include "platform/fs/local_files.h"
#include "platform/fs/program_folder.h"
#include "platform/text/ascii.h"

namespace vornak {
namespace {

bool InstalledProgram(const TAddonFolderPlaces& places) {
  if (!places.installedDir) return false;
  std::string installed = *places.installedDir;
  // The comparison is plain text and executableDir ends with a separator, so
  // "/usr/libexec/vornakupd" must become "/usr/libexec/vornakupd/" to match.
  if (installed.empty() || installed.back() != fs::kPathSeparator) installed += fs::kPathSeparator;
  return places.executableDir == installed;
}

// Takes the first line only; a missing, unreadable or empty file counts as nothing remembered.
// Binary mode here and in Remember keeps the path's bytes identical, so that the two can be
// compared.
std::optional<std::string> ReadRemembered(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
  return line;
}

// Written beside and renamed over the old file, so that a program stopped halfway leaves the old
// folder remembered rather than half a path. Remembering is a convenience: when the user's
// configuration folder cannot be written, the pass still runs on the folder given.
void Remember(const std::string& file, const std::string& folder) {
  // An empty optional equals no string, so a missing file goes on to be written, while an
  // unchanged folder costs no write.
  if (ReadRemembered(file) == folder) return;
  std::error_code error;
  const std::filesystem::path path(file);
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return;
  // In the same directory as the target, so the rename stays within one file system.
  const std::filesystem::path part = path.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << folder << "\n";
    // Closed before the check because buffered text may fail only when it is flushed, and before
    // the rename because Windows may refuse to move an open file.
    out.close();
    if (!out) {
      std::filesystem::remove(part, error);
      return;
    }
  }
  std::filesystem::rename(part, path, error);
  if (error) std::filesystem::remove(part, error);
}

}  // namespace

std::optional<std::string> RememberFileFor(const char* xdgConfigHome, const char* home) {
  const auto absolute = [](const char* value) {
    return value != nullptr && fs::IsAbsolutePath(value);
  };
  // A relative value is passed over like an unset one; it would tie the file to the current
  // directory.
  if (absolute(xdgConfigHome)) return std::string(xdgConfigHome) + "/vornakupd/addon-folder";
  if (absolute(home)) return std::string(home) + "/.config/vornakupd/addon-folder";
  return std::nullopt;
}

std::string AddonFolder(const std::optional<std::string>& dirOption,
                        const TAddonFolderPlaces& places) {
  if (!InstalledProgram(places))
    return dirOption ? ProgramDirectory(dirOption) : places.executableDir;
  // Tested before the file is looked at, so --dir still works with no home or with a stale
  // remembered folder.
  if (dirOption) return ProgramDirectory(dirOption);
  if (!places.rememberFile) {
    throw ENoAddonFolder("no add-on folder: name it with --dir=PATH");
  }
  const std::optional<std::string> remembered = ReadRemembered(*places.rememberFile);
  if (!remembered) {
    throw ENoAddonFolder("no add-on folder: name it once with --dir=PATH (it is remembered in " +
                         *places.rememberFile + ")");
  }
  // Only a folder that exists, named by an absolute path, is taken from the file: anything else
  // would make the pass write somewhere the user never named.
  if (!fs::IsAbsolutePath(*remembered) || !fs::IsDirectory(*remembered)) {
    throw ENoAddonFolder("the remembered add-on folder " + *remembered +
                         " is not there any more: name it with --dir=PATH");
  }
  return ProgramDirectory(remembered);
}

std::string FolderNotWritableText(const std::string& folder, const std::string& reason) {
  return "the add-on folder " + folder + " cannot be written (" + reason +
         "): start the updater as a user who may write there (on Windows: as administrator), "
         "or move the add-on to a folder you may write";
}

bool LooksLikeAddonFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return false;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = AsciiLower(entry.path().filename().string());
    // Name and type must both match: a plain file called "images" does not count. A failed type
    // query yields false, and the scan goes on.
    if ((name == "vornak" || name == "images") && entry.is_directory(error)) return true;
    if ((name == kSettingsFileName || name == kListCopyName) && entry.is_regular_file(error)) {
      return true;
    }
  }
  return false;
}

void RememberAddonFolder(const std::string& folder, const TAddonFolderPlaces& places) {
  if (InstalledProgram(places) && places.rememberFile) Remember(*places.rememberFile, folder);
}

TAddonFolderPlaces RunningAddonFolderPlaces() {
  TAddonFolderPlaces places;
  places.executableDir = ExecutableDirectory();
#ifdef VORNAK_INSTALLED_PROGRAM_DIR
  // Without this macro installedDir stays empty, InstalledProgram is false, and nothing is
  // remembered.
  places.installedDir = VORNAK_INSTALLED_PROGRAM_DIR;
#endif
  places.rememberFile = RememberFileFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  return places;
}

std::optional<std::string> ChooserStartFolder(const TAddonFolderPlaces& places, const char* home,
                                              const char* winePrefix) {
  if (places.rememberFile) {
    if (std::optional<std::string> remembered = ReadRemembered(*places.rememberFile)) {
      if (fs::IsAbsolutePath(*remembered)) {
        std::filesystem::path folder(*remembered);
        // Climbs to the nearest existing folder: with only /home/u left, "/home/u/games/addon/"
        // first loses its trailing separator, then becomes /home/u/games, then /home/u. A root is
        // its own parent, which ends the loop.
        while (!folder.empty() && !fs::IsDirectory(folder.string()) &&
               folder != folder.parent_path()) {
          folder = folder.parent_path();
        }
        // Checked again because the loop can also stop at a root that does not exist, such as a
        // missing Windows drive.
        if (!folder.empty() && fs::IsDirectory(folder.string())) return folder.string();
      }
    }
  }
  // Without a usable home the Wine prefix is not tried either.
  if (home == nullptr || !fs::IsAbsolutePath(home) || !fs::IsDirectory(home)) return std::nullopt;
  // Where a game run through Wine or Steam's Proton keeps its files, the add-on folder among
  // them: the chooser opens there rather than one hidden folder away from it.
  const std::string homeDir = home;
  // In order of preference: the first existing folder wins.
  std::vector<std::string> gamePlaces;
  if (winePrefix != nullptr && fs::IsAbsolutePath(winePrefix)) {
    gamePlaces.push_back(std::string(winePrefix) + "/drive_c");
  }
  gamePlaces.push_back(homeDir + "/.wine/drive_c");
  gamePlaces.push_back(homeDir + "/.steam/steam/steamapps/common");
  gamePlaces.push_back(homeDir + "/.local/share/Steam/steamapps/common");
  for (const std::string& place : gamePlaces) {
    if (fs::IsDirectory(place)) return place;
  }
  return homeDir;
}

std::string AddonFolder(const std::optional<std::string>& dirOption) {
  return AddonFolder(dirOption, RunningAddonFolderPlaces());
}

}  // namespace vornak
