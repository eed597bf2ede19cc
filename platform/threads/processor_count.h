// How many processors the program may use: the processors its affinity mask names, fewer where
// the system caps its processor time (a cgroup v2 cpu.max quota on Linux). Threads that share
// work out are sized by this, not by the machine's count: a program pinned to four processors of
// a large machine, or given two processors' time in a container, gains nothing from more.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornak {

// At least 1. Asked of the system at each call.
unsigned ProcessorsOfProgram();

// The rules, without the system, for tests and for each system's query.

// The processors a cgroup v2 cpu.max file allows ("QUOTA PERIOD", microseconds of processor time
// per period; "max PERIOD" for none): the quota rounded up to whole processors, at least 1, or
// nothing when the file sets no limit or cannot be read.
std::optional<unsigned> ProcessorsFromCpuMax(std::string_view text);

// The cgroup v2 path of the process from the text of /proc/self/cgroup (its "0::/path" line),
// or nothing when it has none (a system with cgroup v1 alone).
std::optional<std::string> CgroupV2Path(std::string_view procSelfCgroup);

// The folders of `path` from the deepest to the hierarchy's root, each under `mount`: for
// "/a/b" under "/sys/fs/cgroup": "/sys/fs/cgroup/a/b", "/sys/fs/cgroup/a", "/sys/fs/cgroup".
// A quota set on any of them caps the process.
std::vector<std::string> CgroupFolders(const std::string& mount, std::string_view path);

// The processors the affinity mask names, capped by each cpu.max text given (one per cgroup
// folder that has the file); at least 1.
unsigned UsableProcessors(unsigned affinityProcessors, const std::vector<std::string>& cpuMaxTexts);

}  // namespace vornak
