// Launching the game: by argument vector (paths with shell metacharacters arrive unchanged),
// through "wine" for Windows paths, without waiting for the game and without leaving a zombie.
#include "platform/process/game_launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/settings/env_guard.h"
#include "tests/support/scratch_files.h"

namespace vornak {
namespace {

using test::ReadBytes;
using test::TEnvGuard;
using test::TScratchDir;
using test::WaitForFile;
using test::WriteBytes;

// A name that would create a file if any shell ever interpreted it.
constexpr const char* kInjected = "vornak-launch-injected";

void WriteScript(const std::string& path, const std::string& body) {
  WriteBytes(path, "#!/bin/sh\n" + body);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// A script body that records how it was started into `out` (renamed into place when complete):
// its path, its argument count and arguments, WINEPREFIX, its working folder and the state of
// signals and of one descriptor number.
std::string RecorderBody(const std::string& out, int watchedFd = -1) {
  return "o='" + out +
         "'\n"
         "{\n"
         "  printf '%s\\n' \"$0\" \"$#\"\n"
         "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
         "  printf 'WINEPREFIX=%s\\n' \"${WINEPREFIX-unset}\"\n"
         "  pwd -P\n"
         // Read by the shell itself: a child (grep) could catch the shell in the middle of a fork,
         // while it blocks every signal for a moment.
         "  while IFS= read -r l; do case \"$l\" in SigBlk:*|SigIgn:*) printf '%s\\n' \"$l\";; "
         "esac; done < /proc/$$/status\n"
         "  readlink /proc/$$/fd/" +
         std::to_string(watchedFd) +
         " || echo closed\n"
         "} > \"$o.tmp\" 2>/dev/null\n"
         "mv \"$o.tmp\" \"$o\"\n";
}

std::string Cwd() {
  return std::filesystem::canonical(std::filesystem::current_path()).string();
}

// No child of ours is left, running or as a zombie.
bool NoChildrenLeft() {
  errno = 0;
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

constexpr const char* kCleanSignals = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";

TEST(GameLaunch, WindowsPathsAreTheDriveLetterForm) {
  EXPECT_TRUE(IsWindowsPath("C:\\Games\\EQ2\\EverQuest2.exe"));
  EXPECT_TRUE(IsWindowsPath("z:\\x"));
  EXPECT_FALSE(IsWindowsPath("C:/Games/eq2.exe"));
  EXPECT_FALSE(IsWindowsPath("C:"));
  EXPECT_FALSE(IsWindowsPath("1:\\x"));
  EXPECT_FALSE(IsWindowsPath("\\\\server\\share\\eq2.exe"));
  EXPECT_FALSE(IsWindowsPath("/opt/eq2/EverQuest2"));
  EXPECT_FALSE(IsWindowsPath(""));
}

TEST(GameLaunch, StartsANativeProgramDirectlyWithItsPathUnchanged) {
  TScratchDir dir;
  const std::string folder = dir / (std::string("a b $(touch ") + kInjected + "); ' \" * `id` ;");
  std::filesystem::create_directory(folder);
  const std::string program = folder + "/run game $HOME.sh";
  const std::string out = dir / "argv.txt";

  // Files open here without close-on-exec, a blocked and an ignored signal: none reaches the game.
  const int opened = ::open((dir / "marker").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(opened, 0);
  const int marker = ::fcntl(opened, F_DUPFD, 57);  // clear of the shell's own descriptors
  ::close(opened);
  ASSERT_GE(marker, 57);
  WriteScript(program, RecorderBody(out, marker));
  sigset_t block, previousMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &previousMask), 0);
  struct sigaction ignore {
  }, previousAction{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);

  LaunchGame(program);

  ::sigaction(SIGXFSZ, &previousAction, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  ::close(marker);

  const std::optional<std::string> got = WaitForFile(out);
  ASSERT_TRUE(got.has_value()) << "the program never ran";
  const char* prefix = std::getenv("WINEPREFIX");
  EXPECT_EQ(*got, program + "\n0\nWINEPREFIX=" + (prefix ? prefix : "unset") + "\n" + Cwd() + "\n" +
                      kCleanSignals + "closed\n");
  EXPECT_FALSE(std::filesystem::exists(kInjected));
  EXPECT_FALSE(std::filesystem::exists(dir / kInjected));
  EXPECT_TRUE(NoChildrenLeft());
}

TEST(GameLaunch, StartsAWindowsPathThroughWineInThePrefixSearched) {
  TScratchDir dir;
  std::filesystem::create_directory(dir / "no-wine-here");
  std::filesystem::create_directory(dir / "bin");
  const std::string out = dir / "wine-argv.txt";
  WriteScript(dir / "bin/wine", RecorderBody(out));

  TEnvGuard path("PATH");
  TEnvGuard winePrefix("WINEPREFIX");
  TEnvGuard home("HOME");
  const char* oldPath = std::getenv("PATH");
  const std::string newPath =
      (dir / "no-wine-here") + ":" + (dir / "bin") + ":" + (oldPath ? oldPath : "/usr/bin:/bin");
  ASSERT_EQ(::setenv("PATH", newPath.c_str(), 1), 0);
  ASSERT_EQ(::setenv("WINEPREFIX", (dir / "my prefix").c_str(), 1), 0);

  const std::string game =
      std::string("C:\\Games\\a b $(touch ") + kInjected + "); ' \" * `id`\\EverQuest2.exe";
  LaunchGame(game);
  std::optional<std::string> got = WaitForFile(out);
  ASSERT_TRUE(got.has_value()) << "wine was never started";
  EXPECT_EQ(*got, (dir / "bin/wine") + "\n1\n" + game + "\nWINEPREFIX=" + (dir / "my prefix") +
                      "\n" + Cwd() + "\n" + kCleanSignals + "closed\n");

  // Without WINEPREFIX the prefix searched is ~/.wine, and the game is told so.
  std::filesystem::remove(out);
  ASSERT_EQ(::unsetenv("WINEPREFIX"), 0);
  ASSERT_EQ(::setenv("HOME", (dir / "home").c_str(), 1), 0);
  LaunchGame("D:\\eq2.exe");
  got = WaitForFile(out);
  ASSERT_TRUE(got.has_value()) << "wine was never started";
  EXPECT_EQ(*got, (dir / "bin/wine") + "\n1\nD:\\eq2.exe\nWINEPREFIX=" + (dir / "home/.wine") +
                      "\n" + Cwd() + "\n" + kCleanSignals + "closed\n");

  EXPECT_FALSE(std::filesystem::exists(kInjected));
  EXPECT_TRUE(NoChildrenLeft());
}

TEST(GameLaunch, TheGameStartsInItsOwnFolder) {
  TScratchDir dir;
  const std::string out = dir / "where.txt";
  // A native program in the folder given.
  std::filesystem::create_directories(dir / "game dir");
  WriteScript(dir / "game dir/game",
              "pwd -P > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  LaunchGame(dir / "game dir/game", dir / "game dir");
  std::optional<std::string> got = WaitForFile(out);
  ASSERT_TRUE(got.has_value()) << "the program never ran";
  EXPECT_EQ(*got, std::filesystem::canonical(dir / "game dir").string() + "\n");

  // A Windows game through wine: in the prefix's form of its Windows folder, found without
  // regard to letter case, as Wine finds it.
  std::filesystem::create_directories(dir / "bin");
  WriteScript(dir / "bin/wine",
              "pwd -P > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  std::filesystem::create_directories(dir / "prefix/drive_c/Games/EverQuest II");
  std::filesystem::create_directories(dir / "prefix/dosdevices");
  std::filesystem::create_directory_symlink("../drive_c", dir / "prefix/dosdevices/c:");
  TEnvGuard path("PATH");
  TEnvGuard winePrefix("WINEPREFIX");
  const char* oldPath = std::getenv("PATH");
  const std::string newPath = (dir / "bin") + ":" + (oldPath ? oldPath : "/usr/bin:/bin");
  ASSERT_EQ(::setenv("PATH", newPath.c_str(), 1), 0);
  ASSERT_EQ(::setenv("WINEPREFIX", (dir / "prefix").c_str(), 1), 0);
  std::filesystem::remove(out);
  LaunchGame("C:\\GAMES\\everquest ii\\EverQuest2.exe", "C:\\GAMES\\everquest ii");
  got = WaitForFile(out);
  ASSERT_TRUE(got.has_value()) << "wine was never started";
  EXPECT_EQ(*got,
            std::filesystem::canonical(dir / "prefix/drive_c/Games/EverQuest II").string() + "\n");
  EXPECT_TRUE(NoChildrenLeft());
}

TEST(GameLaunch, AWindowsFolderIsFoundInThePrefixsDrives) {
  TScratchDir dir;
  const std::string prefix = dir / "prefix";
  std::filesystem::create_directories(prefix + "/drive_c/Program Files/EQ2");
  std::filesystem::create_directories(dir / "games/EQ2");
  std::filesystem::create_directories(prefix + "/dosdevices");
  std::filesystem::create_directory_symlink(dir / "games", prefix + "/dosdevices/d:");
  const struct {
    const char* name;
    const char* windowsPath;
    std::string expected;
  } cases[] = {
      {"C: without a link is drive_c", "C:\\Program Files\\EQ2",
       prefix + "/drive_c/Program Files/EQ2"},
      {"letter case as Wine ignores it", "c:\\PROGRAM FILES\\eq2",
       prefix + "/drive_c/Program Files/EQ2"},
      {"a drive's link", "D:\\EQ2", prefix + "/dosdevices/d:/EQ2"},
      {"the drive's root", "D:\\", prefix + "/dosdevices/d:"},
      {"a bare drive", "D:", prefix + "/dosdevices/d:"},
      {"a trailing separator", "D:\\EQ2\\", prefix + "/dosdevices/d:/EQ2"},
      {"a drive that is not there", "E:\\EQ2", ""},
      {"a folder that is not there", "D:\\EQ3", ""},
      {"a climb out of the drive", "D:\\..\\..", ""},
      {"no drive letter", "\\\\server\\share", ""},
      {"a native path", "/opt/eq2", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WineFolderPath(prefix, c.windowsPath), c.expected) << c.name;
  }
}

TEST(GameLaunch, ReturnsWhileTheGameStillRuns) {
  // The program waits for a gate that the test opens only after LaunchGame returned. A launch
  // that waited for the program would leave the gate shut until the program gave up.
  TScratchDir dir;
  const std::string gate = dir / "gate";
  const std::string out = dir / "result";
  WriteScript(dir / "game",
              "i=0\n"
              "while [ ! -e '" +
                  gate +
                  "' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done\n"
                  "if [ -e '" +
                  gate +
                  "' ]; then r=gate-seen; else r=no-gate; fi\n"
                  "echo $r > '" +
                  out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  LaunchGame(dir / "game");
  WriteBytes(gate, "");
  EXPECT_TRUE(NoChildrenLeft());
  EXPECT_EQ(WaitForFile(out, std::chrono::seconds(40)), std::optional<std::string>("gate-seen\n"));
}

TEST(GameLaunch, AMissingProgramIsNotReportedAndLeavesNothingBehind) {
  TScratchDir dir;
  EXPECT_NO_THROW(LaunchGame(dir / "missing"));
  EXPECT_NO_THROW(LaunchGame(""));
  TEnvGuard path("PATH");
  ASSERT_EQ(::setenv("PATH", (dir / "nothing").c_str(), 1), 0);
  EXPECT_NO_THROW(LaunchGame("C:\\eq2.exe"));
  EXPECT_TRUE(NoChildrenLeft());
}

}  // namespace
}  // namespace vornak
