/*
 * Creates and removes an empty file named after the process id; the first failure that is neither
 * a taken name nor an interruption becomes the answer.
 */
#include "platform/fs/folder_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vornak::fs {

std::optional<std::string> FolderWriteProblem(const std::string& folder) {
  const std::string base = folder + ".vornakupd-probe-" + std::to_string(getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = base + "-" + std::to_string(attempt);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      unlink(path.c_str());
      return std::nullopt;
    }
    // A name left by another program: the next one.
    if (errno == EEXIST) continue;
    // An interrupted call tells nothing about the folder; taking one off the counter repeats the
    // same name.
    if (errno == EINTR) {
      --attempt;
      continue;
    }
    return std::string(std::strerror(errno));
  }
  return std::nullopt;
}

}  // namespace vornak::fs
