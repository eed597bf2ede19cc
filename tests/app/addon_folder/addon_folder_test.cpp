// The add-on folder a pass works on: the program's own folder or --dir, and for a program
// installed for the whole system the folder remembered from the last --dir.
#include "app/addon_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

namespace vornak {
namespace {

using test::ReadBytes;
using test::TScratchDir;
using test::WriteBytes;

// The two values go in as arguments, so the process's environment plays no part. An empty or
// relative value counts as not set: "cfg" with the home "/home/p" falls through to
// /home/p/.config, and a relative home leaves no path at all instead of one that depends on the
// working folder.
TEST(RememberFileFor, ConfigurationFolderFromTheEnvironment) {
  const struct {
    const char* name;
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  } cases[] = {
      {"XDG_CONFIG_HOME first", "/cfg", "/home/p", "/cfg/vornakupd/addon-folder"},
      {"relative XDG_CONFIG_HOME is ignored", "cfg", "/home/p",
       "/home/p/.config/vornakupd/addon-folder"},
      {"empty XDG_CONFIG_HOME is ignored", "", "/home/p", "/home/p/.config/vornakupd/addon-folder"},
      {"no XDG_CONFIG_HOME", nullptr, "/home/p", "/home/p/.config/vornakupd/addon-folder"},
      {"relative HOME gives nothing", nullptr, "home", std::nullopt},
      {"neither", nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RememberFileFor(c.xdg, c.home), c.expected) << c.name;
  }
}

// A scratch layout: the program's folder, two add-on folders and a configuration file.
struct TLayout {
  // Must stay the first member: the strings below are built from it, and members are initialised
  // in the order they are declared.
  TScratchDir root;
  // Ends in a separator, while the two add-on folders do not; the tests expect AddonFolder to add
  // one to a folder named without it.
  std::string programDir = root / "usr/libexec/vornakupd/";
  std::string addonA = root / "prefix/drive_c/VORNAK A";
  std::string addonB = root / "prefix/drive_c/VORNAK B";
  // Neither this file nor its parent folder is made by the constructor. A test that writes it
  // directly has to create config/vornakupd first.
  std::string rememberFile = root / "config/vornakupd/addon-folder";

  TLayout() {
    std::filesystem::create_directories(programDir);
    std::filesystem::create_directories(addonA);
    std::filesystem::create_directories(addonB);
  }
  // The program's folder and the install folder are the same here, which is what makes the program
  // count as installed.
  TAddonFolderPlaces Installed() const { return {programDir, programDir, rememberFile}; }
  // The same places except for the install folder, so a different result can only come from that
  // comparison.
  TAddonFolderPlaces NotInstalled() const {
    return {programDir, root / "elsewhere/", rememberFile};
  }
};

TEST(AddonFolder, AProgramOutsideTheInstallUsesItsOwnFolderAndRemembersNothing) {
  TLayout layout;
  std::filesystem::create_directories(layout.root / "config/vornakupd");
  // The remembered folder exists and could be used, so ignoring it below must come from the
  // program not being installed.
  WriteBytes(layout.rememberFile, layout.addonB + "\n");
  const struct {
    const char* name;
    TAddonFolderPlaces places;
  } cases[] = {
      {"installed elsewhere", layout.NotInstalled()},
      {"a build without an install folder", {layout.programDir, std::nullopt, layout.rememberFile}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddonFolder(std::nullopt, c.places), layout.programDir) << c.name;
    EXPECT_EQ(AddonFolder(layout.addonA, c.places), layout.addonA + "/") << c.name;
    // The file holds the other folder, so a write by mistake would show in the bytes compared
    // next.
    RememberAddonFolder(layout.addonA + "/", c.places);
    EXPECT_EQ(ReadBytes(layout.rememberFile), layout.addonB + "\n") << c.name;
  }
}

// The steps build on each other through the one remember file: first absent, then holding folder
// A, then folder B. Moving a step changes what the later lookups should find.
TEST(AddonFolder, TheInstalledProgramRemembersDirAndUsesItWithoutOne) {
  TLayout layout;
  const TAddonFolderPlaces installed = layout.Installed();
  // --dir alone (the console's) is for its run: nothing is remembered until a window start says so.
  EXPECT_EQ(AddonFolder(layout.addonA, installed), layout.addonA + "/");
  EXPECT_FALSE(std::filesystem::exists(layout.rememberFile));
  // The configuration folder does not exist yet, so this call has to create it as well as the
  // file.
  RememberAddonFolder(AddonFolder(layout.addonA, installed), installed);
  // The stored form is the folder with its final separator, then one line feed; the lookup below
  // must give the folder back without the line feed.
  EXPECT_EQ(ReadBytes(layout.rememberFile), layout.addonA + "/\n");
  EXPECT_EQ(AddonFolder(std::nullopt, installed), layout.addonA + "/");
  // Another --dir wins for this one call only: the next lookup still gives folder A, because
  // AddonFolder itself stores nothing.
  EXPECT_EQ(AddonFolder(layout.addonB, installed), layout.addonB + "/");
  EXPECT_EQ(AddonFolder(std::nullopt, installed), layout.addonA + "/");

  // The last folder remembered wins; a relative --dir is remembered as the absolute folder it
  // named.
  const std::string cwd = std::filesystem::current_path().string();
  // The working folder belongs to the whole process, so it is put back before the last lookup.
  // That lookup then also shows that the stored path does not depend on where the program runs.
  std::filesystem::current_path(layout.root / "prefix/drive_c");
  const std::string relative = AddonFolder(std::string("VORNAK B"), installed);
  EXPECT_EQ(relative, layout.addonB + "/");
  RememberAddonFolder(relative, installed);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(AddonFolder(std::nullopt, installed), layout.addonB + "/");

  // The install folder may be given without its final separator.
  TAddonFolderPlaces bare = installed;
  // Cuts the final separator, so the install folder and the program's folder differ by one
  // character. A plain string comparison would take the program as not installed and give its own
  // folder instead of the remembered one.
  bare.installedDir = layout.programDir.substr(0, layout.programDir.size() - 1);
  EXPECT_EQ(AddonFolder(std::nullopt, bare), layout.addonB + "/");
  // Its own folder is never the add-on folder of the installed program.
  EXPECT_NE(AddonFolder(std::nullopt, installed), layout.programDir);
}

TEST(AddonFolder, TheInstalledProgramRefusesWhatItCannotUse) {
  TLayout layout;
  const struct {
    const char* name;
    // No value and an empty string are separate cases, no file and a file of zero bytes, though
    // both must end in the same message.
    std::optional<std::string> remembered;  // the file's bytes; nothing: no file
    std::optional<std::string> dir;
    const char* messagePart;
  } cases[] = {
      {"nothing remembered", std::nullopt, std::nullopt, "name it once with --dir=PATH"},
      {"empty file", "", std::nullopt, "name it once with --dir=PATH"},
      {"relative path remembered", "prefix/drive_c/VORNAK A\n", std::nullopt,
       "is not there any more"},
      {"remembered folder removed", layout.root / "prefix/gone\n", std::nullopt,
       "is not there any more"},
      {"remembered path is a file", layout.rememberFile + "\n", std::nullopt,
       "is not there any more"},
      {"--dir names no folder", layout.addonA + "\n", layout.root / "missing", "no such folder"},
  };
  for (const auto& c : cases) {
    // The layout is shared by the cases, so what the previous one left is removed first; remove()
    // does not fail when there is no file.
    std::filesystem::remove(layout.rememberFile);
    if (c.remembered) {
      std::filesystem::create_directories(layout.root / "config/vornakupd");
      // In the case where the remembered path is a file, the file names itself: the path exists,
      // so only a check for a folder can refuse it.
      WriteBytes(layout.rememberFile, *c.remembered);
    }
    try {
      const std::string folder = AddonFolder(c.dir, layout.Installed());
      // Reached only when nothing was thrown; the folder wrongly accepted goes into the report.
      ADD_FAILURE() << c.name << ": gave " << folder;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.messagePart), std::string::npos)
          << c.name << ": " << error.what();
    }
    // A refused --dir leaves what was remembered as it was.
    EXPECT_EQ(ReadBytes(layout.rememberFile), c.remembered) << c.name;
  }
  // Without a home there is nothing to read: the message asks for --dir.
  TAddonFolderPlaces homeless = layout.Installed();
  // No remember file path at all, unlike a path whose file is absent. A lookup without --dir must
  // still throw, and one with --dir must still work.
  homeless.rememberFile.reset();
  EXPECT_THROW(AddonFolder(std::nullopt, homeless), std::runtime_error);
  EXPECT_EQ(AddonFolder(layout.addonA, homeless), layout.addonA + "/");
}

TEST(AddonFolder, APassRunsEvenWhenTheFolderCannotBeRemembered) {
  TLayout layout;
  // A file where the configuration folder would go.
  WriteBytes(layout.root / "config", "not a folder");
  EXPECT_EQ(AddonFolder(layout.addonA, layout.Installed()), layout.addonA + "/");
  // Remembering cannot succeed here, since no folder can be made below a regular file. The call
  // must come back without throwing, or the pass would end for a mere convenience.
  RememberAddonFolder(layout.addonA + "/", layout.Installed());
  EXPECT_EQ(ReadBytes(layout.root / "config"), std::string("not a folder"));
  EXPECT_FALSE(std::filesystem::exists(layout.rememberFile + ".part"));
}

// Both the name and the kind count: "images" must be a folder and "vornakupd.ini" a file. The
// program's own vornakupd.exe is no sign of an add-on folder, as it may lie in a downloads folder.
TEST(LooksLikeAddonFolder, OnlyAFolderWithTheAddonsOwnFoldersOrFiles) {
  const struct {
    const char* name;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    bool looks;
  } cases[] = {
      {"an empty folder", {}, {}, false},
      {"a downloads folder", {"photos"}, {"vornakupd.exe", "README-EN.txt", "setup.zip"}, false},
      {"the images folder", {"images"}, {}, true},
      {"the vornak folder in another case", {"VORNAK"}, {}, true},
      {"the settings file", {}, {"vornakupd.ini"}, true},
      {"the kept list", {}, {"vornakupd-list.cache"}, true},
      {"a file named like a folder", {}, {"images"}, false},
      {"a folder named like the settings file", {"vornakupd.ini"}, {}, false},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so no entry made for one can decide another.
    TScratchDir dir;
    for (const std::string& folder : c.folders) std::filesystem::create_directories(dir / folder);
    // The content is no valid settings file or list, so the answer cannot rest on what the files
    // hold.
    for (const std::string& file : c.files) WriteBytes(dir / file, "x");
    EXPECT_EQ(LooksLikeAddonFolder(dir.path() + "/"), c.looks) << c.name;
  }
  // A folder that is not there gives false, not an exception.
  EXPECT_FALSE(LooksLikeAddonFolder("/nonexistent-vornak-folder/"));
}

TEST(ChooserStartFolder, OpensWhereTheGameKeepsItsFilesWhenNothingIsRemembered) {
  // Each case makes these folders below a fresh home; "$" stands for the home itself.
  const struct {
    const char* name;
    std::vector<std::string> made;
    bool winePrefixSet;  // WINEPREFIX names <home>/games/prefix
    const char* expected;
  } cases[] = {
      {"nothing but the home", {}, false, "$"},
      {"the default Wine prefix",
       {".wine/drive_c", ".steam/steam/steamapps/common"},
       false,
       "$/.wine/drive_c"},
      {"WINEPREFIX before the default",
       {"games/prefix/drive_c", ".wine/drive_c"},
       true,
       "$/games/prefix/drive_c"},
      {"a WINEPREFIX that is not there", {".wine/drive_c"}, true, "$/.wine/drive_c"},
      {"Steam's library",
       {".steam/steam/steamapps/common"},
       false,
       "$/.steam/steam/steamapps/common"},
      {"Steam's library in the data folder",
       {".local/share/Steam/steamapps/common"},
       false,
       "$/.local/share/Steam/steamapps/common"},
      {"a prefix without drive_c is no prefix", {".wine"}, false, "$"},
  };
  for (const auto& c : cases) {
    TScratchDir home;
    for (const std::string& folder : c.made) std::filesystem::create_directories(home / folder);
    const std::string prefix = home / "games/prefix";
    // The program counts as installed, but its remember file does not exist, so the search goes on
    // to the places below the home.
    TAddonFolderPlaces places{home / "libexec/", home / "libexec/", home / "none/addon-folder"};
    std::string expected = c.expected;
    // Puts the home's path in place of the "$": with a home of /tmp/h, "$/.wine/drive_c" becomes
    // /tmp/h/.wine/drive_c.
    expected.replace(0, 1, home.path());
    EXPECT_EQ(
        ChooserStartFolder(places, home.path().c_str(), c.winePrefixSet ? prefix.c_str() : nullptr),
        std::optional<std::string>(expected))
        << c.name;
  }
  // A remembered folder comes first; without a home there is no place to open.
  TLayout layout;
  // This prefix would be chosen if nothing were remembered, so the first result below shows which
  // of the two comes first.
  std::filesystem::create_directories(layout.root / "home/.wine/drive_c");
  std::filesystem::create_directories(layout.root / "config/vornakupd");
  WriteBytes(layout.rememberFile, layout.addonA + "/\n");
  const std::string home = layout.root / "home";
  EXPECT_EQ(ChooserStartFolder(layout.Installed(), home.c_str(), nullptr),
            std::optional<std::string>(layout.addonA + "/"));
  // With the file gone and a null home, both sources are missing and the result is empty.
  std::filesystem::remove(layout.rememberFile);
  EXPECT_EQ(ChooserStartFolder(layout.Installed(), nullptr, nullptr), std::nullopt);
}

}  // namespace
}  // namespace vornak
