#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/threads/processor_count.h"

namespace vornak {
namespace {

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

unsigned AffinityProcessors() {
  // The process's own set (its first thread's, which nothing here holds), not the calling
  // thread's: a thread held to one processor still sizes the program's work by all of them.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(::getpid(), sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}

}  // namespace

unsigned ProcessorsOfProgram() {
  std::vector<std::string> quotas;
  if (const std::optional<std::string> cgroups = ReadText("/proc/self/cgroup")) {
    if (const std::optional<std::string> path = CgroupV2Path(*cgroups)) {
      for (const std::string& folder : CgroupFolders("/sys/fs/cgroup", *path)) {
        if (std::optional<std::string> text = ReadText(folder + "/cpu.max")) {
          quotas.push_back(std::move(*text));
        }
      }
    }
  }
  return UsableProcessors(AffinityProcessors(), quotas);
}

}  // namespace vornak
