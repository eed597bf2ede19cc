// Start, Stop with and without waiting, Sync from both threads, failed starts and destruction of
// the component, raced against running jobs in a fixed pseudo-random order. Run under
// ThreadSanitizer and AddressSanitizer too; the checks here are the invariants that must hold
// whatever the interleaving.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>

#include "platform/uiqueue/ui_queue.h"
#include "worker/one_thread.h"

namespace vornak::worker {
namespace {

// Shared with jobs that may outlive a component; held by shared_ptr, never by reference.
struct Totals {
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
  std::atomic<bool> overlap{false};
  int uiSyncs = 0;  // UI thread only
};

// One component's life.
struct Generation {
  std::atomic<int> active{0};  // bodies inside the job
  int started = 0;             // UI thread only
  int terminated = 0;          // UI thread only
  bool failNext = false;       // UI thread only
  TMakeStep failStep = TMakeStep::Make;
};

std::unique_ptr<TOneThread> MakeComponent(TUiQueue& ui, const std::shared_ptr<Totals>& totals,
                                          const std::shared_ptr<Generation>& gen) {
  auto comp = std::make_unique<TOneThread>(ui);
  comp->onExecute = [totals, gen](std::atomic<void*>& data, TAloneThread& thread) {
    totals->entered.fetch_add(1);
    if (gen->active.fetch_add(1) != 0) totals->overlap = true;
    const auto syncs = 1 + reinterpret_cast<std::uintptr_t>(data.load()) % 4;
    for (std::uintptr_t i = 0; i < syncs && !thread.Terminated(); ++i) {
      if (i == 2) {
        try {
          thread.Sync([](TAloneThread&) { throw std::runtime_error("synced error"); });
        } catch (const std::runtime_error&) {
        }
      } else {
        thread.Sync([totals](TAloneThread&) { ++totals->uiSyncs; });
      }
    }
    data.store(reinterpret_cast<void*>(syncs + 1));
    gen->active.fetch_sub(1);
    totals->left.fetch_add(1);
  };
  comp->onTerminate = [gen](TAloneThread&) { ++gen->terminated; };
  comp->onPreStart = [](const TThreadList& list, std::atomic<void*>&) {
    if (list.size() > 1) ADD_FAILURE() << "more than one thread listed";
  };
  comp->testSeam.beforeMakeStep = [gen](TMakeStep step) {
    if (gen->failNext && gen->failStep == step) {
      gen->failNext = false;
      throw std::runtime_error("no thread");
    }
    if (step == TMakeStep::Start) ++gen->started;
  };
  return comp;
}

TEST(OneThreadStress, RacingStartStopSyncAndDestructionKeepsTheInvariants) {
  constexpr int kRounds = 400;
  TUiQueue ui;
  auto totals = std::make_shared<Totals>();
  auto gen = std::make_shared<Generation>();
  auto comp = MakeComponent(ui, totals, gen);
  std::mt19937 rng(20240611);
  int generations = 1;

  for (int round = 0; round < kRounds; ++round) {
    switch (rng() % 9) {
      case 0:
      case 1:
        comp->NoCreateOnRun = rng() % 2 == 0;
        comp->Start(reinterpret_cast<void*>(static_cast<std::uintptr_t>(rng() % 8)));
        break;
      case 2:
        comp->Stop(false);
        break;
      case 3:
        comp->Stop(true);
        EXPECT_TRUE(comp->ThreadList().empty());
        break;
      case 4:
        ui.RunPending();
        break;
      case 5: {
        const TThreadList listed = comp->ThreadList();
        if (!listed.empty()) listed.front()->Sync([totals](TAloneThread&) { ++totals->uiSyncs; });
        break;
      }
      case 6:
        EXPECT_LE(gen->terminated, gen->started);
        comp.reset();
        gen = std::make_shared<Generation>();
        comp = MakeComponent(ui, totals, gen);
        ++generations;
        break;
      case 7:
        gen->failNext = true;
        gen->failStep = static_cast<TMakeStep>(rng() % 4);
        break;
      case 8:
        ui.WaitUntil([&] { return comp->IsIdle(); });
        break;
    }
    ASSERT_LE(comp->ThreadList().size(), 1u);
    ASSERT_FALSE(totals->overlap.load()) << "two bodies of one component ran at once";
  }

  // Every thread of the last component ends and is reported; the jobs of the ones before end too.
  ui.WaitUntil([&] { return comp->IsIdle() && gen->terminated == gen->started; });
  comp.reset();
  ui.WaitUntil([&] { return totals->left.load() == totals->entered.load(); });
  EXPECT_FALSE(totals->overlap.load());
  EXPECT_GT(generations, 1);
  EXPECT_GT(totals->entered.load(), 0);
}

}  // namespace
}  // namespace vornak::worker
