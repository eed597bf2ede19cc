// TUiQueue: order, Send from other threads and its errors, Send on the UI thread, WaitUntil,
// the wake callback, nested runs and destruction with senders still waiting.
#include "platform/uiqueue/ui_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_latch.h"

namespace vornak {
namespace {

TEST(UiQueue, RunsPostedCallsInOrderAndCountsThem) {
  TUiQueue ui;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) ui.Post([&seen, i] { seen.push_back(i); });
  std::thread other([&] {
    for (int i = 5; i < 10; ++i) ui.Post([&seen, i] { seen.push_back(i); });
  });
  other.join();
  EXPECT_EQ(ui.RunPending(), 10u);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(ui.RunPending(), 0u);
}

TEST(UiQueue, CallsPostedByARunningCallWaitForTheNextRun) {
  TUiQueue ui;
  std::vector<std::string> seen;
  ui.Post([&] {
    seen.push_back("a");
    ui.Post([&] { seen.push_back("c"); });
  });
  ui.Post([&] { seen.push_back("b"); });
  EXPECT_EQ(ui.RunPending(), 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ui.RunPending(), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(UiQueue, NestedRunKeepsFirstInFirstOut) {
  TUiQueue ui;
  std::vector<std::string> seen;
  ui.Post([&] {
    seen.push_back("a");
    ui.RunPending();  // as a wait on the UI thread does from inside a handed-over call
    seen.push_back("a-end");
  });
  ui.Post([&] { seen.push_back("b"); });
  ui.Post([&] { seen.push_back("c"); });
  EXPECT_EQ(ui.RunPending(), 1u);  // the other two ran inside the nested run
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "a-end"}));
}

TEST(UiQueue, SendFromManyThreadsRunsEachCallOnTheUiThreadInEachSendersOrder) {
  constexpr int kThreads = 6;
  constexpr int kCalls = 200;
  TUiQueue ui;
  const auto ui_id = std::this_thread::get_id();
  std::vector<std::vector<int>> per_thread(kThreads);  // touched on the UI thread only
  bool all_on_ui = true;
  std::atomic<int> finished{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        ui.Send([&, t, i] {
          all_on_ui = all_on_ui && std::this_thread::get_id() == ui_id;
          per_thread[t].push_back(i);
        });
        // Send has returned, so the call has run: its effect is visible here.
        if (static_cast<int>(per_thread[t].size()) != i + 1) std::abort();
      }
      finished.fetch_add(1);
      ui.Notify();
    });
  }
  ui.WaitUntil([&] { return finished.load() == kThreads; });
  for (auto& sender : senders) sender.join();
  EXPECT_TRUE(all_on_ui);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(per_thread[t].size(), static_cast<std::size_t>(kCalls)) << "thread " << t;
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(per_thread[t][i], i) << "thread " << t;
  }
}

struct CustomError {
  int code;
};

TEST(UiQueue, SendCarriesTheCallsExceptionBackToTheSender) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    std::function<bool(std::exception_ptr)> matches;
  };
  const Case cases[] = {
      {"runtime_error keeps its text", [] { throw std::runtime_error("Not Found"); },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (const std::runtime_error& error) {
           return std::string(error.what()) == "Not Found";
         } catch (...) {
           return false;
         }
       }},
      {"a type of its own keeps its type and value", [] { throw CustomError{42}; },
       [](std::exception_ptr e) {
         try {
           std::rethrow_exception(e);
         } catch (const CustomError& error) {
           return error.code == 42;
         } catch (...) {
           return false;
         }
       }},
  };
  for (const Case& c : cases) {
    TUiQueue ui;
    std::exception_ptr caught;
    std::atomic<bool> done{false};
    std::thread sender([&] {
      try {
        ui.Send(c.thrower);
      } catch (...) {
        caught = std::current_exception();
      }
      done = true;
      ui.Notify();
    });
    ui.WaitUntil([&] { return done.load(); });
    sender.join();
    ASSERT_TRUE(caught) << c.name;
    EXPECT_TRUE(c.matches(caught)) << c.name;
  }
}

TEST(UiQueue, SendOnTheUiThreadRunsAtOnceAheadOfQueuedCalls) {
  TUiQueue ui;
  std::vector<std::string> seen;
  ui.Post([&] { seen.push_back("posted"); });
  ui.Send([&] { seen.push_back("sent"); });
  EXPECT_EQ(seen, (std::vector<std::string>{"sent"}));
  EXPECT_THROW(ui.Send([] { throw std::runtime_error("inline"); }), std::runtime_error);
  EXPECT_EQ(ui.RunPending(), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"sent", "posted"}));
}

TEST(UiQueue, WaitUntilServesCallsUntilTheConditionHolds) {
  TUiQueue ui;
  int served = 0;  // UI thread only
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) ui.Send([&] { ++served; });
    ui.Post([&] { ++served; });
  });
  // The condition is made true by the last call itself: it is checked after each batch.
  ui.WaitUntil([&] { return served == 4; });
  worker.join();
  EXPECT_EQ(served, 4);
}

TEST(UiQueue, NotifyWakesWaitUntilWithoutAnyCall) {
  TUiQueue ui;
  std::atomic<bool> flag{false};
  test::TLatch waiting(1);
  int checks = 0;
  std::thread other([&] {
    waiting.wait();
    flag = true;
    ui.Notify();
  });
  ui.WaitUntil([&] {
    // Read before the other thread is let go, so the first check always finds the flag clear
    // and only the Notify can end the wait.
    const bool set = flag.load();
    if (++checks == 1) waiting.count_down();  // first check done: now let the other thread go
    return set;
  });
  other.join();
  EXPECT_TRUE(flag.load());
  EXPECT_GE(checks, 2);
}

TEST(UiQueue, SendFromAWorkerRunsInsideAWaitNestedInAHandedOverCall) {
  TUiQueue ui;
  std::atomic<bool> worker_done{false};
  std::vector<std::string> seen;
  test::TLatch start(1);
  std::thread worker([&] {
    start.wait();
    ui.Send([&] { seen.push_back("from worker"); });
    worker_done = true;
    ui.Notify();
  });
  ui.Post([&] {
    seen.push_back("outer");
    start.count_down();
    ui.WaitUntil([&] { return worker_done.load(); });
    seen.push_back("outer end");
  });
  ui.RunPending();
  worker.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "from worker", "outer end"}));
}

TEST(UiQueue, WakeIsCalledOnThePostingThreadOncePerRun) {
  TUiQueue ui;
  std::mutex lock;
  std::vector<std::thread::id> wakes;
  ui.SetWake([&] {
    std::lock_guard guard(lock);
    wakes.push_back(std::this_thread::get_id());
  });
  std::thread::id poster_id;
  std::thread poster([&] {
    poster_id = std::this_thread::get_id();
    ui.Post([] {});
    ui.Post([] {});  // the first wake is still outstanding
  });
  poster.join();
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_EQ(wakes[0], poster_id);
  EXPECT_EQ(ui.RunPending(), 2u);
  ui.Post([] {});
  EXPECT_EQ(wakes.size(), 2u);

  // A call arriving while RunPending runs gets a wake of its own, so it is not stranded.
  ui.RunPending();
  ui.Post([&] { ui.Post([] {}); });
  EXPECT_EQ(wakes.size(), 3u);
  EXPECT_EQ(ui.RunPending(), 1u);
  EXPECT_EQ(wakes.size(), 4u);
  EXPECT_EQ(ui.RunPending(), 1u);
}

TEST(UiQueue, SetWakeWithCallsWaitingWakesAtOnce) {
  TUiQueue ui;
  ui.Post([] {});
  int wakes = 0;
  ui.SetWake([&] { ++wakes; });
  EXPECT_EQ(wakes, 1);
  ui.Post([] {});
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(ui.RunPending(), 2u);
}

TEST(UiQueue, AnErrorOfAPostedCallLeavesRunPendingAndKeepsTheRest) {
  TUiQueue ui;
  int wakes = 0;
  ui.SetWake([&] { ++wakes; });
  std::vector<int> seen;
  ui.Post([&] { seen.push_back(1); });
  ui.Post([] { throw std::runtime_error("bad call"); });
  ui.Post([&] { seen.push_back(3); });
  EXPECT_EQ(wakes, 1);
  EXPECT_THROW(ui.RunPending(), std::runtime_error);
  EXPECT_EQ(seen, (std::vector<int>{1}));
  EXPECT_EQ(wakes, 2);  // the call left behind is announced again
  EXPECT_EQ(ui.RunPending(), 1u);
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

TEST(UiQueue, DestructionReleasesAWaitingSenderAndDropsQueuedCalls) {
  auto ui = std::make_unique<TUiQueue>();
  test::TLatch queued(1);
  ui->SetWake([&] { queued.count_down(); });  // called once the sent call is in the queue
  TUiSender sender = ui->Sender();
  auto sent_capture = std::make_shared<int>(1);
  auto posted_capture = std::make_shared<int>(2);
  std::weak_ptr<int> sent_alive = sent_capture;
  std::weak_ptr<int> posted_alive = posted_capture;
  std::atomic<bool> sent_ran{false};
  bool posted_ran = false;
  std::optional<std::string> outcome;
  std::thread worker([&, held = std::move(sent_capture)]() mutable {
    try {
      sender.Send([&sent_ran, mine = std::move(held)] { sent_ran = true; });
      outcome = "returned";
    } catch (const EUiQueueClosed& error) {
      outcome = error.what();
    }
  });
  queued.wait();
  ui->Post([&posted_ran, mine = std::move(posted_capture)] { posted_ran = true; });
  ui.reset();
  worker.join();
  EXPECT_FALSE(sent_ran.load());
  EXPECT_FALSE(posted_ran);
  EXPECT_EQ(outcome, std::optional<std::string>("UI queue closed"));
  EXPECT_TRUE(sent_alive.expired());  // dropped closures released what they held
  EXPECT_TRUE(posted_alive.expired());
  // A sender kept by another thread stays safe to use after the queue is gone.
  EXPECT_THROW(sender.Send([] {}), EUiQueueClosed);
  bool late_ran = false;
  sender.Post([&] { late_ran = true; });
  EXPECT_FALSE(late_ran);
  EXPECT_TRUE(sender.IsUiThread());
}

TEST(UiQueue, EmptySenderDropsAndThrows) {
  TUiSender empty;
  empty.Post([] {});
  EXPECT_THROW(empty.Send([] {}), EUiQueueClosed);
  EXPECT_FALSE(empty.IsUiThread());
}

TEST(UiQueue, IsUiThreadNamesTheConstructingThread) {
  TUiQueue ui;
  EXPECT_TRUE(ui.IsUiThread());
  EXPECT_TRUE(ui.Sender().IsUiThread());
  bool other_is_ui = true;
  std::thread([&] { other_is_ui = ui.IsUiThread() || ui.Sender().IsUiThread(); }).join();
  EXPECT_FALSE(other_is_ui);
}

}  // namespace
}  // namespace vornak
