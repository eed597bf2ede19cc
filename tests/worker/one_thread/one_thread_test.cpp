// TOneThread and TAloneThread: the state table, Start and Stop in every situation, the end of a
// run, Sync on both threads, the Data slot, failures and destruction. The test thread is the UI
// thread; it serves the queue only inside ui.WaitUntil/RunPending, so the worker's hand-overs
// happen exactly where the tests let them.
#include "worker/one_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_latch.h"
#include "tests/worker/one_thread/harness.h"

namespace vornak::worker {
namespace {

using testing::Harness;
using Strings = std::vector<std::string>;

// Only the addresses matter: they are three distinct non-null values for the void* slot, so a test
// can tell which Start or job last wrote it. The ints themselves are not read.
int a_value, b_value, c_value;
void* const kA = &a_value;
void* const kB = &b_value;
void* const kC = &c_value;

// Brings a fresh harness into the named state, with the job (if any) blocked.
void Enter(Harness& h, const std::string& state) {
  // A fresh harness is Idle already. Any name other than "Idle" and "Stopping" takes the path to
  // Running, so a misspelt state fails at the assertion below.
  if (state == "Idle") return;
  h.comp->Start(nullptr);
  // The body must have begun before Stop is called. A stop request that comes earlier skips the
  // job altogether, which is a different case with its own test below.
  h.WaitForEntered(1);
  if (state == "Stopping") h.comp->Stop(false);
  // A failing ASSERT_EQ leaves just this function, so the calling test goes on with its next
  // statement.
  ASSERT_EQ(h.State(), state);
}

TEST(OneThread, StateTable) {
  struct Case {
    const char* from;
    const char* event;
    std::function<void(Harness&)> act;
    const char* to;
    // A total, unlike preStarts. Running plus Start with NoCreateOnRun false gives 2: one thread
    // from Enter and one from the event.
    int threadsStarted;  // in all, the setup's included
    int preStarts;       // onPreStart calls made by the event
  };
  const auto start = [](Harness& h) { h.comp->Start(nullptr); };
  const Case cases[] = {
      {"Idle", "Start", start, "Running", 1, 1},
      {"Idle", "Start, making the thread fails",
       [](Harness& h) {
         // The failure comes after onPreStart and onStart have fired, so this row expects one
         // preStart although no thread was started.
         h.failAt = TMakeStep::Make;
         h.comp->Start(nullptr);
       },
       "Idle", 0, 1},
      {"Running", "the body ends on its own",
       [](Harness& h) {
         h.job.permits.Give();
         h.WaitForTerminations(1);
       },
       "Idle", 1, 0},
      {"Running", "Stop(false)", [](Harness& h) { h.comp->Stop(false); }, "Stopping", 1, 0},
      {"Running", "Stop(true)",
       [](Harness& h) {
         // The permit has to be queued before Stop(true), because that call blocks the UI thread
         // until the body ends. With no permit in the queue, the job would stay blocked and Stop
         // would not return.
         h.ui.Post([&h] { h.job.permits.Give(); });  // runs inside the wait of Stop
         h.comp->Stop(true);
         EXPECT_EQ(h.terminations.load(), 1) << "onTerminate runs inside the wait";
       },
       "Idle", 1, 0},
      {"Running", "Start, NoCreateOnRun true",
       [](Harness& h) {
         h.comp->NoCreateOnRun = true;
         h.comp->Start(nullptr);
       },
       "Running", 1, 1},
      {"Running", "Start, NoCreateOnRun false",
       [](Harness& h) {
         // Here Start itself stops the old thread and waits for it, so the permit is queued first,
         // as for Stop(true).
         h.ui.Post([&h] { h.job.permits.Give(); });
         h.comp->Start(nullptr);
       },
       "Running", 2, 1},
      {"Stopping", "the body ends",
       [](Harness& h) {
         h.job.permits.Give();
         h.WaitForTerminations(1);
       },
       "Idle", 1, 0},
      {"Stopping", "Start", start, "Stopping", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + ", " + c.event);
    Harness h;
    Enter(h, c.from);
    // Taken after Enter, so that the setup's own Start is not counted. From Running, preStartOld
    // holds 1 entry here and 2 after another Start, which gives the 1 the table expects.
    const auto pre_starts_before = h.preStartOld.size();
    const auto starts_before = h.startData.size();
    c.act(h);
    EXPECT_EQ(h.State(), c.to);
    EXPECT_EQ(h.comp->IsIdle(), std::string(c.to) == "Idle");
    EXPECT_EQ(h.threadsStarted, c.threadsStarted);
    EXPECT_EQ(h.preStartOld.size() - pre_starts_before, static_cast<std::size_t>(c.preStarts));
    EXPECT_EQ(h.startData.size() - starts_before, static_cast<std::size_t>(c.preStarts))
        << "onStart fires whenever onPreStart does";
  }
}

TEST(OneThread, StopWithoutThreadsFiresNothing) {
  Harness h;
  h.comp->Stop(false);
  h.comp->Stop(true);
  EXPECT_EQ(h.State(), "Idle");
  EXPECT_TRUE(h.events.empty());
  // Neither Stop left a call in the queue, so no late event can follow.
  EXPECT_EQ(h.ui.RunPending(), 0u);
}

TEST(OneThread, StartWhileRunningWithNoCreateOnRunHandsTheNewDataToTheRunningJob) {
  Harness h;
  h.comp->NoCreateOnRun = true;
  std::atomic<void*> seen_by_job{nullptr};
  // Runs on the worker once the permit is given, which is after the second Start. The load
  // therefore shows what that Start left in the slot.
  h.job.then = [&](std::atomic<void*>& data, TAloneThread&) { seen_by_job = data.load(); };
  h.comp->Start(kA);
  h.WaitForEntered(1);
  TAloneThread* first = h.job.Thread(0);

  // Set after the first Start so that kA stays in the slot. The second Start then shows three
  // different values: onPreStart gets the old kA, onStart is offered kB, and the slot ends up with
  // kC.
  h.replaceInOnStart = kC;  // onStart may replace the value through its reference
  h.comp->Start(kB);
  EXPECT_EQ(h.events, (Strings{"preStart", "start", "preStart", "start"}));
  EXPECT_EQ(h.preStartOld.back(), kA);
  EXPECT_EQ(h.preStartListSizes.back(), 1u);
  EXPECT_EQ(h.startData.back(), kB);
  EXPECT_EQ(h.comp->Data().load(), kC);
  EXPECT_EQ(h.State(), "Running");
  EXPECT_EQ(h.comp->ThreadList().front().get(), first) << "the running thread goes on";

  h.job.permits.Give();
  h.WaitForTerminations(1);
  EXPECT_EQ(seen_by_job.load(), kC) << "the job reads the slot itself, not a copy";
  EXPECT_EQ(h.threadsStarted, 1);
  EXPECT_EQ(h.job.entered.load(), 1);
  EXPECT_FALSE(h.job.sawTerminated[0].load());
}

TEST(OneThread, StartWhileRunningWithoutNoCreateOnRunStopsAndWaitsThenMakesANewThread) {
  Harness h;
  h.comp->Start(kA);
  h.WaitForEntered(1);
  h.ui.Post([&h] { h.job.permits.Give(); });  // the old job ends inside Start's wait
  h.comp->Start(kB);
  // The place of "terminate:0" shows the order inside Start: onPreStart, then the stop and the
  // wait, in which the old thread's onTerminate runs, and then onStart for the new data.
  EXPECT_EQ(h.events, (Strings{"preStart", "start", "preStart", "terminate:0", "start"}));
  EXPECT_TRUE(h.job.sawTerminated[0].load());
  EXPECT_EQ(h.State(), "Running");
  // The count of entered jobs runs on over all threads, so 2 means that the new thread's job has
  // begun and Thread(1) can be asked for.
  h.WaitForEntered(2);
  EXPECT_NE(h.job.Thread(1), nullptr);
  EXPECT_EQ(h.comp->ThreadList().front().get(), h.job.Thread(1));
  EXPECT_EQ(h.threadsStarted, 2);
}

TEST(OneThread, StopWithoutWaitingThenStartMakesNoThreadUntilTheOldBodyEnds) {
  Harness h;
  h.comp->Start(kA);
  h.WaitForEntered(1);
  h.comp->Stop(false);
  // Stop(false) has taken the old thread off the list, yet its body still runs. This Start fires
  // both events and stores kB, but it neither waits nor makes a thread.
  h.comp->Start(kB);
  EXPECT_EQ(h.events, (Strings{"preStart", "start", "preStart", "start"}));
  EXPECT_EQ(h.comp->Data().load(), kB);
  EXPECT_EQ(h.State(), "Stopping");
  EXPECT_EQ(h.threadsStarted, 1);

  h.job.permits.Give();
  h.WaitForTerminations(1);
  EXPECT_TRUE(h.job.sawTerminated[0].load());
  // The Start made while stopping is not remembered as a request: the end of the old body leads to
  // Idle, and it takes another Start to make the second thread.
  EXPECT_EQ(h.State(), "Idle");

  h.comp->Start(kC);
  EXPECT_EQ(h.threadsStarted, 2);
  h.WaitForEntered(2);
  EXPECT_EQ(h.State(), "Running");
}

TEST(OneThread, StopWithWaitingAfterStopWithoutWaitingReturnsAtOnce) {
  Harness h;
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  h.comp->Stop(false);
  bool served = false;
  // Serves as a probe: if Stop(true) waited, it would serve the queue and run this call. It also
  // holds the permit that lets the job end later.
  h.ui.Post([&] {
    served = true;
    h.job.permits.Give();
  });
  h.comp->Stop(true);
  EXPECT_FALSE(served) << "Stop(true) waited although the list was empty";
  EXPECT_EQ(h.State(), "Stopping");
  EXPECT_EQ(h.terminations.load(), 0);
  // This wait serves the queue, so the posted call runs now, the job gets its permit and the run
  // comes to its end.
  h.WaitForTerminations(1);
  EXPECT_TRUE(served);
}

TEST(OneThread, ThreadEndingOnItsOwnIsCleanedUpBeforeOnTerminateWhichMayStartAgain) {
  Harness h;
  std::vector<std::string> seen_in_terminate;
  TAloneThread* sender_seen = nullptr;
  h.onTerminate = [&](TAloneThread& sender) {
    // The handler fires for the second run too. Without this guard it would start a third thread,
    // and the list of events would not end at "terminate:1".
    if (sender_seen != nullptr) return;
    sender_seen = &sender;
    seen_in_terminate.push_back(h.State());
    EXPECT_FALSE(sender.Finished()) << "Finished is set after onTerminate";
    // Start is allowed here because the ended thread has been cleaned up already: the state reads
    // Idle, so a new thread is made without any wait.
    h.comp->Start(kB);
  };
  h.comp->Start(kA);
  h.WaitForEntered(1);
  h.job.permits.Give();
  // Serves the queue until the second job begins. The first run's onTerminate, with the Start
  // inside it, happens within this call.
  h.WaitForEntered(2);
  EXPECT_EQ(seen_in_terminate, (Strings{"Idle"}));
  EXPECT_EQ(sender_seen, h.job.Thread(0));
  EXPECT_EQ(h.threadsStarted, 2);
  EXPECT_EQ(h.State(), "Running");
  h.job.permits.Give();
  h.WaitForTerminations(2);
  EXPECT_EQ(h.events,
            (Strings{"preStart", "start", "terminate:0", "preStart", "start", "terminate:1"}));
}

TEST(OneThread, StopBeforeTheBodyBeganSkipsTheJobButStillCleansUp) {
  struct Case {
    const char* name;
    bool wait;
  };
  for (const Case c : {Case{"Stop(false)", false}, Case{"Stop(true)", true}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.job.permits.GiveForever();  // a job that wrongly runs ends at once and is counted
    test::TLatch hold(1);
    std::atomic<bool> at_body{false};
    // Runs on the worker just before the body and holds it there, so the stop request is certain
    // to come first. Notify wakes the UI thread's WaitFor so that it looks at at_body again.
    h.comp->testSeam.beforeBody = [&] {
      at_body = true;
      h.ui.Notify();
      hold.wait();
    };
    h.comp->Start(nullptr);
    h.WaitFor([&] { return at_body.load(); });
    if (c.wait) {
      // Stop(true) blocks this thread, so the latch has to be released from a call served inside
      // its wait.
      h.ui.Post([&] { hold.count_down(); });
      h.comp->Stop(true);
      EXPECT_EQ(h.terminations.load(), 1);
    } else {
      h.comp->Stop(false);
      EXPECT_EQ(h.State(), "Stopping");
      // Released after the stop request; the other way round, the body could begin first and the
      // job would run.
      hold.count_down();
      h.WaitForTerminations(1);
    }
    EXPECT_EQ(h.job.entered.load(), 0);
    EXPECT_EQ(h.State(), "Idle");
    // The number after "terminate:" is the index of the job the thread ran. This thread entered
    // none, hence -1.
    EXPECT_EQ(h.events, (Strings{"preStart", "start", "terminate:-1"}));
  }
}

TEST(OneThread, WithoutOnExecuteTheThreadEndsAtOnceAndOnTerminateFires) {
  Harness h;
  h.comp->onExecute = nullptr;
  h.comp->Start(nullptr);
  EXPECT_EQ(h.threadsStarted, 1);
  h.WaitForTerminations(1);
  EXPECT_EQ(h.State(), "Idle");
  EXPECT_EQ(h.job.entered.load(), 0);
}

TEST(OneThread, SyncRunsTheMethodOnTheUiThreadWhileTheWorkerWaits) {
  Harness h;
  const auto ui_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  TAloneThread* thread_given = nullptr;
  // Starts at -1 to tell two failures apart: 0 would mean that Sync returned before the method
  // ran, and -1 that the job never got past Sync.
  std::atomic<int> after_sync{-1};
  int counter = 0;  // UI thread only
  h.job.then = [&](std::atomic<void*>&, TAloneThread& thread) {
    thread.Sync([&](TAloneThread& t) {
      ran_on = std::this_thread::get_id();
      thread_given = &t;
      ++counter;
    });
    // Reading the plain int here is in order because Sync holds the worker until the UI thread has
    // finished the method.
    after_sync = counter;  // the method has run by now
  };
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  h.job.permits.Give();
  h.WaitForTerminations(1);
  EXPECT_EQ(ran_on, ui_thread);
  EXPECT_EQ(thread_given, h.job.Thread(0));
  EXPECT_EQ(after_sync.load(), 1);
}

TEST(OneThread, SyncAfterAStopRequestIsSkipped) {
  Harness h;
  bool ran = false;
  std::atomic<bool> returned{false};
  h.job.then = [&](std::atomic<void*>&, TAloneThread& thread) {
    thread.Sync([&](TAloneThread&) { ran = true; });
    returned = true;
  };
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  // The stop request must come before the permit, so that the job's call of Sync is sure to find
  // it.
  h.comp->Stop(false);
  h.job.permits.Give();
  h.WaitForTerminations(1);
  // A skipped Sync must return to the job. If it waited for a method that does not run, the thread
  // could not end.
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(ran);
}

TEST(OneThread, SyncHandedOverBeforeTheStopRequestStillRunsAndKeepsItsMethod) {
  Harness h;
  Strings ran;  // UI thread only
  h.job.then = [&](std::atomic<void*>&, TAloneThread& thread) {
    thread.Sync([&](TAloneThread&) { ran.push_back("worker's method"); });
  };
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  TAloneThread* thread = h.job.Thread(0);
  h.ui.RunPending();  // nothing waits now, so the next arrival wakes
  test::TLatch arrived(1);
  // The wake call tells this thread that something has arrived without serving the queue, so the
  // hand-over stays pending while the test acts.
  h.ui.SetWake([&] { arrived.count_down(); });
  h.job.permits.Give();
  arrived.wait();  // the worker's call is in the queue and the worker waits for it

  // A Sync on the UI thread now runs at once and leaves the handed-over method alone.
  thread->Sync([&](TAloneThread&) { ran.push_back("UI thread's method"); });
  // The method was handed over before this request, so it still runs when the queue is served. The
  // request stops later calls of Sync, not one already waiting.
  h.comp->Stop(false);
  // Taken off before the queue is served again; otherwise the thread's end-of-run call could reach
  // the latch a second time.
  h.ui.SetWake(nullptr);
  h.WaitForTerminations(1);
  EXPECT_EQ(ran, (Strings{"UI thread's method", "worker's method"}));
}

TEST(OneThread, SyncWithAnEmptyMethodStillHandsOver) {
  Harness h;
  std::atomic<bool> returned{false};
  h.job.then = [&](std::atomic<void*>&, TAloneThread& thread) {
    thread.Sync(nullptr);
    returned = true;
  };
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  h.ui.RunPending();
  test::TLatch arrived(1);
  h.ui.SetWake([&] { arrived.count_down(); });
  h.job.permits.Give();
  arrived.wait();
  EXPECT_FALSE(returned.load()) << "the worker waits for its hand-over";
  // Exactly one call was waiting, the hand-over itself. Running it releases the worker although
  // there was no method to run.
  EXPECT_EQ(h.ui.RunPending(), 1u);
  h.ui.SetWake(nullptr);
  h.WaitForTerminations(1);
  EXPECT_TRUE(returned.load());
}

TEST(OneThread, SyncOnTheUiThreadRunsAtOnceUnlessStopWasRequested) {
  struct Case {
    const char* name;
    bool stopFirst;
    bool runs;
  };
  for (const Case c : {Case{"running", false, true}, Case{"asked to stop", true, false}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.comp->Start(nullptr);
    h.WaitForEntered(1);
    TAloneThread* thread = h.job.Thread(0);
    if (c.stopFirst) h.comp->Stop(false);
    TAloneThread* given = nullptr;
    thread->Sync([&](TAloneThread& t) { given = &t; });
    // Checked without serving the queue in between, so the method must have run inside Sync
    // itself, not as a queued call.
    EXPECT_EQ(given, c.runs ? thread : nullptr);
  }
}

TEST(OneThread, AnErrorInASyncedMethodComesOutOfSyncOnTheUiThread) {
  Harness h;
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  EXPECT_THROW(h.job.Thread(0)->Sync([](TAloneThread&) { throw std::runtime_error("Fail"); }),
               std::runtime_error);
}

TEST(OneThread, AnErrorInASyncedMethodComesOutOfSyncOnTheWorker) {
  Harness h;
  std::string caught;  // written by the worker, read after onTerminate
  h.job.then = [&](std::atomic<void*>&, TAloneThread& thread) {
    try {
      // The method throws on the UI thread while the worker waits in Sync. The error is carried
      // across and thrown again on the worker, where the job can catch it.
      thread.Sync([](TAloneThread&) { throw std::runtime_error("Not Found"); });
      caught = "nothing";
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
  };
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  h.job.permits.Give();
  h.WaitForTerminations(1);
  EXPECT_EQ(caught, "Not Found");
}

TEST(OneThread, DataLeftByAJobIsTheNextStartsOldDataUnlessAStartReplacedIt) {
  Harness h;
  h.job.then = [](std::atomic<void*>& data, TAloneThread&) { data.store(kA); };
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  h.job.permits.Give();
  h.WaitForTerminations(1);
  h.comp->Start(kB);
  EXPECT_EQ(h.preStartOld.back(), kA);
  EXPECT_EQ(h.startData.back(), kB);

  // The second job leaves the slot alone; a Start made while its body still runs replaces it.
  h.WaitForEntered(2);
  h.job.then = nullptr;  // read by the job only after its permit
  // With the thread off the list, the next Start neither waits for the blocked body nor replaces
  // it, but it does write kC into the slot.
  h.comp->Stop(false);
  h.comp->Start(kC);
  EXPECT_EQ(h.preStartOld.back(), kB);
  h.job.permits.Give();
  h.WaitForTerminations(2);
  h.comp->Start(nullptr);
  // The slot went from null to kA (first job), kB (second Start) and kC (third Start), and each
  // Start's onPreStart saw the value before its own.
  EXPECT_EQ(h.preStartOld.back(), kC);
}

TEST(OneThread, ErrorEscapingTheJobIsDroppedAndTheRunEndsNormally) {
  Harness h;
  std::string state_in_terminate;
  h.onTerminate = [&](TAloneThread&) { state_in_terminate = h.State(); };
  h.job.then = [](std::atomic<void*>&, TAloneThread&) { throw std::runtime_error("job failed"); };
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  h.job.permits.Give();
  h.WaitForTerminations(1);
  EXPECT_EQ(state_in_terminate, "Idle");
  // Changed between runs, when no job can be reading it.
  h.job.then = nullptr;
  h.comp->Start(nullptr);
  h.WaitForEntered(2);
  EXPECT_EQ(h.State(), "Running");
}

TEST(OneThread, ErrorInOnTerminateIsDropped) {
  Harness h;
  h.onTerminate = [](TAloneThread&) { throw std::runtime_error("handler failed"); };
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  h.job.permits.Give();
  // The run still counts as terminated although the handler threw, and the error does not come out
  // of the queue into this wait.
  h.WaitForTerminations(1);
  EXPECT_EQ(h.State(), "Idle");
  EXPECT_EQ(h.ui.RunPending(), 0u);
}

TEST(OneThread, FailureToMakeTheThreadLeavesNoTraceAndALaterStartTriesAgain) {
  for (TMakeStep step : {TMakeStep::Make, TMakeStep::List, TMakeStep::Affinity, TMakeStep::Start}) {
    SCOPED_TRACE(static_cast<int>(step));
    Harness h;
    // Holds for one Start: the second one below succeeds without the test resetting it.
    h.failAt = step;
    h.comp->Start(kA);  // returns normally: nothing is reported
    ASSERT_EQ(h.State(), "Idle");
    // The data is stored before the thread is made, so it stays in the slot when the making fails.
    EXPECT_EQ(h.comp->Data().load(), kA);
    EXPECT_EQ(h.events, (Strings{"preStart", "start"}));
    h.comp->Start(kB);
    EXPECT_EQ(h.State(), "Running");
    h.WaitForEntered(1);
    h.job.permits.Give();
    h.WaitForTerminations(1);
    // There is one "terminate", and it belongs to the second Start. A thread that failed in any of
    // the four steps does not report an end.
    EXPECT_EQ(h.events, (Strings{"preStart", "start", "preStart", "start", "terminate:0"}));
    EXPECT_EQ(h.job.entered.load(), 1) << "the thread of the failed Start never ran the job";
  }
}

TEST(OneThread, DestructionStopsAndWaitsForTheListedThread) {
  Harness h;
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  // The destructor waits for a listed thread, so the permit must be in the queue before reset, as
  // with Stop(true).
  h.ui.Post([&h] { h.job.permits.Give(); });
  h.comp.reset();
  EXPECT_EQ(h.events, (Strings{"preStart", "start", "terminate:0"}));
  EXPECT_TRUE(h.job.sawTerminated[0].load());
  EXPECT_EQ(h.job.left.load(), 1);
}

TEST(OneThread, ThreadDroppedBeforeDestructionEndsSafelyAndCallsNothing) {
  Harness h;
  int slot_value = 0;
  std::atomic<bool> slot_read_back{false};
  h.job.then = [&](std::atomic<void*>& data, TAloneThread& thread) {
    // The component is gone by now; its Data slot and Sync must still be safe to use.
    data.store(&slot_value);
    slot_read_back = data.load() == &slot_value;
    thread.Sync([](TAloneThread&) { ADD_FAILURE() << "Sync ran after the stop request"; });
  };
  h.comp->Start(nullptr);
  h.WaitForEntered(1);
  // Takes the thread off the list, so the reset below does not wait for it. Without this the
  // destructor would wait for a job whose permit comes later.
  h.comp->Stop(false);
  h.comp.reset();
  EXPECT_EQ(h.events, (Strings{"preStart", "start"}));

  h.ui.RunPending();
  test::TLatch arrived(1);
  h.ui.SetWake([&] { arrived.count_down(); });
  h.job.permits.Give();
  arrived.wait();  // the late thread's end-of-run call
  // The late thread still hands over its end-of-run call and the queue runs it, but with the owner
  // gone it calls no handler.
  EXPECT_EQ(h.ui.RunPending(), 1u);
  h.ui.SetWake(nullptr);
  EXPECT_TRUE(slot_read_back.load());
  EXPECT_EQ(h.events, (Strings{"preStart", "start"})) << "onTerminate of a dead owner";
}

TEST(OneThread, ThreadOutlivingComponentAndQueueEndsQuietly) {
  // Built without the harness, because here the queue itself has to be destroyed while the thread
  // still runs.
  auto ui = std::make_unique<TUiQueue>();
  auto comp = std::make_unique<TOneThread>(*ui);
  testing::Permits permits;
  test::TLatch entered(1);
  test::TLatch left(1);
  int slot_value = 0;
  bool slot_read_back = false;
  comp->onExecute = [&](std::atomic<void*>& data, TAloneThread& thread) {
    entered.count_down();
    permits.Take();
    data.store(&slot_value);
    slot_read_back = data.load() == &slot_value && thread.Terminated();
    // Must be the job's last use of the test's locals: once the latch opens, the test may return
    // and they are gone. It also makes the plain bool readable after left.wait().
    left.count_down();
  };
  comp->onTerminate = [](TAloneThread&) { ADD_FAILURE() << "onTerminate of a dead owner"; };
  comp->Start(nullptr);
  entered.wait();
  comp->Stop(false);
  comp.reset();
  // The order matters: the component goes first, then the queue it refers to, and the permit
  // follows, so the whole end of the run happens with neither of them there.
  ui.reset();
  permits.Give();
  left.wait();  // the rest of the run hands its end-of-run call to a queue that is gone
  EXPECT_TRUE(slot_read_back);
}

}  // namespace
}  // namespace vornak::worker
