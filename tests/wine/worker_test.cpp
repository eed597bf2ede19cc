// The worker's thread settings on Windows: each Priority is the thread priority level of the same
// name, and AffinityMask is given to SetThreadAffinityMask, as seen from inside the job.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "tests/worker/one_thread/harness.h"
#include "worker/one_thread.h"

namespace vornak::worker {
namespace {

using testing::Harness;

struct TSeen {
  int priority = -999;
  DWORD_PTR affinity = 0;
};

// Runs one job with the given settings and returns what the job saw of its own thread.
TSeen SeenInsideTheJob(TThreadPriority priority, std::uint32_t mask) {
  Harness h;
  TSeen seen;
  h.job.then = [&seen](std::atomic<void*>&, TAloneThread&) {
    seen.priority = GetThreadPriority(GetCurrentThread());
    // Setting a mask answers with the one before; the thread's own is put back at once. The
    // mask set to read it is the process's: one naming a processor the process may not use
    // (processor 0 in a run held to others) is refused and answers 0.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return;
    const DWORD_PTR own = SetThreadAffinityMask(GetCurrentThread(), process);
    if (own != 0) SetThreadAffinityMask(GetCurrentThread(), own);
    seen.affinity = own;
  };
  h.comp->Priority = priority;
  h.comp->AffinityMask = mask;
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  h.job.permits.Give();
  h.WaitForTerminations(1);
  return seen;
}

TEST(WindowsWorker, EachPriorityIsItsThreadPriorityLevel) {
  const struct {
    TThreadPriority priority;
    int level;
  } cases[] = {
      {tpIdle, THREAD_PRIORITY_IDLE},
      {tpLowest, THREAD_PRIORITY_LOWEST},
      {tpLower, THREAD_PRIORITY_BELOW_NORMAL},
      {tpNormal, THREAD_PRIORITY_NORMAL},
      {tpHigher, THREAD_PRIORITY_ABOVE_NORMAL},
      {tpHighest, THREAD_PRIORITY_HIGHEST},
      {tpTimeCritical, THREAD_PRIORITY_TIME_CRITICAL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SeenInsideTheJob(c.priority, 1).priority, c.level) << int(c.priority);
  }
}

TEST(WindowsWorker, AffinityMaskIsTheThreadsMask) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  // The lowest and the highest processor this process may use (at most 32: the mask's width).
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  for (int cpu = 31; cpu >= 0; --cpu) {
    const std::uint32_t bit = std::uint32_t{1} << cpu;
    if ((process & bit) == 0) continue;
    if (last == 0) last = bit;
    first = bit;
  }
  ASSERT_NE(first, 0u);
  const struct {
    std::string name;
    std::uint32_t mask;
  } cases[] = {
      {"first processor", first},
      {"last processor", last},
      {"both", first | last},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SeenInsideTheJob(tpNormal, c.mask).affinity, c.mask) << c.name;
  }
}

}  // namespace
}  // namespace vornak::worker
