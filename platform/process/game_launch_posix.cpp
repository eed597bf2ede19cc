#include "platform/process/game_launch.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/registry/wine_prefix.h"
#include "platform/text/ascii.h"

extern char** environ;

namespace vornak {
namespace {

// Everything the launch needs, built before fork: the child may only call async-signal-safe
// functions (this process has other threads), so it must not allocate or search.
struct TLaunchPlan {
  std::vector<std::string> candidates;  // executable files to try, in order
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string folder;  // where the game starts; empty: here
};

// `folder`'s entry named `name` without regard to ASCII letter case (the exact spelling first),
// or nothing.
std::optional<std::string> EntryIgnoringCase(const std::string& folder, std::string_view name) {
  std::error_code error;
  if (std::filesystem::exists(folder + "/" + std::string(name), error)) return std::string(name);
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string found = entry.path().filename().string();
    if (AsciiIEquals(found, name)) return found;
  }
  return std::nullopt;
}

// What execvp would try for a bare program name, without running anything through a shell.
std::vector<std::string> SearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = (path != nullptr) ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> candidates;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', start);
    const std::string_view dir =
        std::string_view(dirs).substr(start, colon == std::string::npos ? colon : colon - start);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);  // "" is the current folder
    candidate.append("/").append(name);
    candidates.push_back(std::move(candidate));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return candidates;
}

// This process's environment, with WINEPREFIX set to `prefix` when given.
std::vector<std::string> ChildEnvironment(const std::string* winePrefix) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (winePrefix != nullptr && std::strncmp(*entry, "WINEPREFIX=", 11) == 0) continue;
    env.emplace_back(*entry);
  }
  if (winePrefix != nullptr) env.push_back("WINEPREFIX=" + *winePrefix);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void ExecInGrandchild(const std::vector<char*>& candidates, char* const* argv,
                                   char* const* envp, const char* folder) {
  // The game's own folder: a game may load its files relative to it. One that cannot be entered
  // leaves this one, as a shell's start would still start the program.
  if (folder != nullptr) (void)chdir(folder);
  // A session of its own: the game outlives this program and its terminal.
  setsid();
  // The mask and ignored signals survive exec; the game gets a clean slate.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &standard, nullptr);
  // Like a process started by the shell on Windows, the game inherits none of our files.
  close_range(3, ~0u, 0);
  for (char* candidate : candidates) {
    if (candidate != nullptr) execve(candidate, argv, envp);
  }
  _exit(127);
}

void Spawn(TLaunchPlan plan) {
  std::vector<char*> candidates = Pointers(plan.candidates);
  std::vector<char*> argv = Pointers(plan.args);
  std::vector<char*> envp = Pointers(plan.env);

  // Two forks: the intermediate child exits at once and is reaped here, so the game becomes the
  // system's child and never a zombie of ours, whatever this program does with SIGCHLD.
  const pid_t child = fork();
  if (child < 0) return;  // the result is not checked, as with the shell's open action
  if (child == 0) {
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      ExecInGrandchild(candidates, argv.data(), envp.data(),
                       plan.folder.empty() ? nullptr : plan.folder.c_str());
    }
    _exit(0);
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string WineFolderPath(const std::string& prefix, std::string_view windowsPath) {
  // "X:" alone is the drive's root, as "X:\" is.
  if (!IsWindowsPath(windowsPath.size() == 2 ? std::string(windowsPath) + "\\" : windowsPath)) {
    return {};
  }
  const char drive = AsciiLowerChar(windowsPath[0]);
  std::error_code error;
  std::string folder = prefix + "/dosdevices/" + drive + ":";
  if (!std::filesystem::is_directory(folder, error)) {
    if (drive != 'c' || !std::filesystem::is_directory(prefix + "/drive_c", error)) return {};
    folder = prefix + "/drive_c";
  }
  std::string_view rest = windowsPath.substr(2);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of("\\/");
    const std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // Wine resolves ".." by the Windows path, not through the drive's link.
      return {};
    }
    const std::optional<std::string> found = EntryIgnoringCase(folder, name);
    if (!found) return {};
    folder += "/" + *found;
  }
  return folder;
}

void LaunchGame(const std::string& path, const std::string& folder) {
  if (path.empty()) return;
  TLaunchPlan plan;
  if (IsWindowsPath(path)) {
    const std::string prefix = WinePrefixDir();
    plan.candidates = SearchPath("wine");
    plan.args = {"wine", path};
    plan.env = ChildEnvironment(&prefix);
    // Wine gives the game the Windows form of the folder it was started in.
    plan.folder = folder.empty() ? std::string() : WineFolderPath(prefix, folder);
  } else {
    plan.candidates = {path};
    plan.args = {path};
    plan.env = ChildEnvironment(nullptr);
    plan.folder = folder;
  }
  Spawn(std::move(plan));
}

}  // namespace vornak
