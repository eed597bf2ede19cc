// How many processors the program may use: the cgroup v2 texts read by rule, as tables, and the
// system's answer against the affinity mask this process was started with.
#include "platform/threads/processor_count.h"

#include <gtest/gtest.h>

#include <bitset>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "platform/threads/processor_affinity.h"

namespace vornak {
namespace {

TEST(ProcessorCount, CpuMaxText) {
  struct TCase {
    const char* text;
    std::optional<unsigned> processors;
  };
  const TCase kCases[] = {
      {"max 100000\n", std::nullopt},       // no quota
      {"200000 100000\n", 2u},              // two processors' time
      {"400000 100000", 4u},                // without the line end
      {"150000 100000\n", 2u},              // a part of a processor counts as one
      {"50000 100000\n", 1u},               // less than one processor: still one
      {"100000 100000\n", 1u},              //
      {"1 1000000\n", 1u},                  //
      {"  300000   100000  \n", 3u},        // spaces around
      {"", std::nullopt},                   // an empty file
      {"200000\n", std::nullopt},           // no period
      {"200000 0\n", std::nullopt},         // a period of nothing
      {"0 100000\n", std::nullopt},         // a quota of nothing
      {"-1 100000\n", std::nullopt},        // not a number
      {"2e5 100000\n", std::nullopt},       //
      {"200000 100000 7\n", std::nullopt},  // a third field
      {"max\n", std::nullopt},              //
  };
  for (const TCase& c : kCases) {
    EXPECT_EQ(ProcessorsFromCpuMax(c.text), c.processors) << '"' << c.text << '"';
  }
}

TEST(ProcessorCount, CgroupPathOfTheProcess) {
  struct TCase {
    const char* text;
    std::optional<std::string> path;
  };
  const TCase kCases[] = {
      {"0::/user.slice/user-1000.slice/session-2.scope\n",
       "/user.slice/user-1000.slice/session-2.scope"},
      {"0::/\n", "/"},
      // A hybrid system: the v1 controllers' lines come first.
      {"12:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n0::/docker/abc\n", "/docker/abc"},
      // v1 alone: no unified hierarchy to read a quota from.
      {"4:cpu,cpuacct:/docker/abc\n1:name=systemd:/\n", std::nullopt},
      {"", std::nullopt},
      {"0::\n", std::nullopt},
      {"0::relative\n", std::nullopt},
      {"0::/last line without its end", "/last line without its end"},
  };
  for (const TCase& c : kCases) {
    EXPECT_EQ(CgroupV2Path(c.text), c.path) << '"' << c.text << '"';
  }
}

TEST(ProcessorCount, CgroupFoldersUpToTheRoot) {
  struct TCase {
    const char* path;
    std::vector<std::string> folders;
  };
  const TCase kCases[] = {
      {"/", {"/cg"}},
      {"/a", {"/cg/a", "/cg"}},
      {"/a/b.slice/c", {"/cg/a/b.slice/c", "/cg/a/b.slice", "/cg/a", "/cg"}},
      {"/a/", {"/cg/a", "/cg"}},
      {"/a/../../etc", {}},  // outside the hierarchy: nothing is read
  };
  for (const TCase& c : kCases) {
    EXPECT_EQ(CgroupFolders("/cg", c.path), c.folders) << c.path;
  }
}

TEST(ProcessorCount, TheMaskCappedByEveryQuota) {
  struct TCase {
    unsigned affinity;
    std::vector<std::string> quotas;
    unsigned usable;
  };
  const TCase kCases[] = {
      {16, {}, 16},
      {16, {"max 100000\n", "max 100000\n"}, 16},
      {16, {"200000 100000\n"}, 2},
      {4, {"800000 100000\n"}, 4},                      // a quota above the mask changes nothing
      {16, {"max 100000\n", "300000 100000\n"}, 3},     // a quota further up caps too
      {16, {"600000 100000\n", "300000 100000\n"}, 3},  // the smallest one holds
      {8, {"garbage\n"}, 8},
      {0, {}, 1},  // a system that says nothing still gets one thread
  };
  for (const TCase& c : kCases) {
    EXPECT_EQ(UsableProcessors(c.affinity, c.quotas), c.usable)
        << c.affinity << " with " << c.quotas.size() << " quotas";
  }
}

TEST(ProcessorCount, TheSystemsAnswerFollowsTheAffinityMask) {
  // This process's set as the system gives it, and the same set as a 32-bit mask where every
  // processor of it lies below 32; a quota can only lower the count.
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  const unsigned count = static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
  const std::uint64_t wide = process;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const unsigned count = static_cast<unsigned>(CPU_COUNT(&set));
  std::uint64_t wide = 0;
  bool beyond = false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    if (cpu < 64) wide |= std::uint64_t{1} << cpu;
    if (cpu >= 64) beyond = true;
  }
  if (beyond) wide = ~std::uint64_t{0};
#endif
  const unsigned usable = ProcessorsOfProgram();
  EXPECT_GE(usable, 1u);
  EXPECT_LE(usable, count);
  const std::uint32_t expected = (wide >> 32) != 0 ? 0 : static_cast<std::uint32_t>(wide);
  EXPECT_EQ(ProcessorMaskOfProgram(), expected);
}

}  // namespace
}  // namespace vornak
