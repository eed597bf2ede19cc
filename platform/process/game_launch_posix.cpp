#include "platform/process/game_launch.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/registry/wine_prefix.h"

extern char** environ;

namespace vornak {
namespace {

// Everything the launch needs, built before fork: the child may only call async-signal-safe
// functions (this process has other threads), so it must not allocate or search.
struct TLaunchPlan {
  std::vector<std::string> candidates;  // executable files to try, in order
  std::vector<std::string> args;
  std::vector<std::string> env;
};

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
                                   char* const* envp) {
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
    if (grandchild == 0) ExecInGrandchild(candidates, argv.data(), envp.data());
    _exit(0);
  }
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void LaunchGame(const std::string& path) {
  if (path.empty()) return;
  TLaunchPlan plan;
  if (IsWindowsPath(path)) {
    const std::string prefix = WinePrefixDir();
    plan.candidates = SearchPath("wine");
    plan.args = {"wine", path};
    plan.env = ChildEnvironment(&prefix);
  } else {
    plan.candidates = {path};
    plan.args = {path};
    plan.env = ChildEnvironment(nullptr);
  }
  Spawn(std::move(plan));
}

}  // namespace vornak
