// The settings each new thread takes when it is made: Priority as a per-thread nice value and
// AffinityMask as the thread's processor set, seen from inside the job. A thread keeps its own
// settings when the component's change while it runs.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "tests/worker/one_thread/harness.h"
#include "worker/one_thread.h"

namespace vornak::worker {
namespace {

using testing::BlockingJob;
using testing::Harness;

// What one job saw of its own thread. The job's thread fills it and the test reads it after
// WaitForTerminations; `nice` stays empty if the value could not be read.
struct Seen {
  std::optional<int> nice;
  std::set<int> cpus;
};

// A failed query gives an empty set, which no running thread can have.
std::set<int> CpusOf(pthread_t thread) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::set<int> cpus;
  if (pthread_getaffinity_np(thread, sizeof(set), &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.insert(cpu);
  }
  return cpus;
}

std::optional<int> OwnNice() {
  // -1 is also a valid nice value, so only errno, cleared beforehand, tells an error from a
  // result.
  errno = 0;
  // Linux keeps nice values per thread, so the thread id is passed to get this thread's own.
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (nice == -1 && errno != 0) return std::nullopt;
  return nice;
}

// Makes each job record its nice value and processors into seen[its index].
void RecordSettings(Harness& h, Seen (&seen)[BlockingJob::kSlots]) {
  h.job.then = [&h, &seen](std::atomic<void*>&, TAloneThread& thread) {
    // IndexOf gives the latest place, so a second run gets slot 1 even if its thread object reuses
    // the first one's address.
    Seen& mine = seen[h.job.IndexOf(&thread) % BlockingJob::kSlots];
    mine.nice = OwnNice();
    mine.cpus = CpusOf(pthread_self());
  };
}

// `run` counts from 0 within one harness. The harness's counters add up over runs, so run 1 waits
// for the second entry and the second termination.
void RunOnce(Harness& h, int run) {
  h.comp->Start(nullptr);
  h.WaitForEntered(run + 1);
  h.job.permits.Give();
  h.WaitForTerminations(run + 1);
}

bool MayRaisePriority() {
  return geteuid() == 0;
}

// The processors of `cpus` that AffinityMask, 32 bits wide, can name.
std::set<int> NameableByTheMask(const std::set<int>& cpus) {
  std::set<int> nameable;
  for (const int cpu : cpus) {
    if (cpu < 32) nameable.insert(cpu);
  }
  return nameable;
}

TEST(OneThreadSettings, EachPriorityBecomesItsNiceValue) {
  struct Case {
    TThreadPriority priority;
    int nice;
  };
  const Case cases[] = {{tpIdle, 19},   {tpLowest, 10},   {tpLower, 5},         {tpNormal, 0},
                        {tpHigher, -5}, {tpHighest, -10}, {tpTimeCritical, -20}};
  const int own = OwnNice().value_or(0);
  for (const Case& c : cases) {
    SCOPED_TRACE("priority " + std::to_string(c.priority));
    // Without privilege a nice value below the thread's own is refused, and the refusal is
    // ignored by design: the thread keeps the value it was born with.
    const int expected = c.nice < own && !MayRaisePriority() ? own : c.nice;
    Harness h;
    Seen seen[BlockingJob::kSlots];
    RecordSettings(h, seen);
    h.comp->Priority = c.priority;
    RunOnce(h, 0);
    EXPECT_EQ(seen[0].nice, expected);
  }
}

TEST(OneThreadSettings, AffinityMaskBecomesTheThreadsProcessors) {
  const std::set<int> available = CpusOf(pthread_self());
  // The first and the last processor the mask can name; processors numbered 32 or more are
  // beyond it.
  const std::set<int> nameable = NameableByTheMask(available);
  ASSERT_FALSE(nameable.empty()) << "no processor this process may use is below 32";
  const int first = *nameable.begin();
  const int last = *nameable.rbegin();
  struct Case {
    std::string name;
    std::uint32_t mask;
    std::set<int> expected;
  };
  std::vector<Case> cases = {
      {"first processor", std::uint32_t{1} << first, {first}},
      {"last processor", std::uint32_t{1} << last, {last}},
      {"both", (std::uint32_t{1} << first) | (std::uint32_t{1} << last), {first, last}},
      // A mask naming no processor of the machine leaves the set the thread was born with.
      {"empty mask", 0, available},
  };
  if (available.count(31) == 0) cases.push_back({"absent processor", 1u << 31, available});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    Seen seen[BlockingJob::kSlots];
    RecordSettings(h, seen);
    h.comp->AffinityMask = c.mask;
    RunOnce(h, 0);
    EXPECT_EQ(seen[0].cpus, c.expected);
  }
}

TEST(OneThreadSettings, ARunningThreadKeepsItsSettingsAndTheNextTakesTheNewOnes) {
  const std::set<int> nameable = NameableByTheMask(CpusOf(pthread_self()));
  ASSERT_FALSE(nameable.empty()) << "no processor this process may use is below 32";
  const int first = *nameable.begin();
  const int last = *nameable.rbegin();
  const TThreadPriority second_priority = MayRaisePriority() ? tpHigher : tpLowest;
  const int second_nice = MayRaisePriority() ? -5 : 10;

  Harness h;
  Seen seen[BlockingJob::kSlots];
  RecordSettings(h, seen);
  h.comp->Priority = tpLower;
  h.comp->AffinityMask = std::uint32_t{1} << first;
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  h.comp->Priority = second_priority;
  h.comp->AffinityMask = std::uint32_t{1} << last;
  EXPECT_EQ(h.job.Thread(0)->Priority(), tpLower);
  h.job.permits.Give();
  h.WaitForTerminations(1);
  RunOnce(h, 1);

  EXPECT_EQ(seen[0].nice, 5);
  EXPECT_EQ(seen[0].cpus, std::set<int>{first});
  EXPECT_EQ(seen[1].nice, second_nice);
  EXPECT_EQ(seen[1].cpus, std::set<int>{last});
}

}  // namespace
}  // namespace vornak::worker
