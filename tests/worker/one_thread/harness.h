// A TOneThread on a queue driven by the test thread (the UI thread), with a job that blocks until
// the test lets it go, and a record of the component's events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/uiqueue/ui_queue.h"
#include "worker/one_thread.h"

namespace vornak::worker::testing {

// Permits handed to blocked jobs, like a counting semaphore; GiveForever lets every job through.
class Permits {
 public:
  void Give(int n = 1) {
    std::lock_guard guard(FLock);
    FCount += n;
    FCv.notify_all();
  }
  void GiveForever() {
    std::lock_guard guard(FLock);
    FForever = true;
    FCv.notify_all();
  }
  void Take() {
    std::unique_lock guard(FLock);
    FCv.wait(guard, [this] { return FForever || FCount > 0; });
    if (!FForever) --FCount;
  }

 private:
  std::mutex FLock;
  std::condition_variable FCv;
  int FCount = 0;
  bool FForever = false;
};

// The job: counts itself in (and wakes the UI thread's wait), takes a permit, runs `then`, counts
// itself out. `then` is set before Start and not changed while a job runs.
class BlockingJob {
 public:
  explicit BlockingJob(TUiQueue& ui) : FUi(ui) {}

  TExecuteEvent Event() {
    return [this](std::atomic<void*>& data, TAloneThread& thread) {
      int index;
      {
        std::lock_guard guard(FLock);
        index = static_cast<int>(FThreads.size());
        FThreads.push_back(&thread);
      }
      entered.fetch_add(1);
      FUi.Notify();
      permits.Take();
      sawTerminated[index % kSlots].store(thread.Terminated());
      if (then) then(data, thread);
      left.fetch_add(1);
      FUi.Notify();
    };
  }

  // The thread that entered the job in place `index`, or null.
  TAloneThread* Thread(int index) {
    std::lock_guard guard(FLock);
    return index < static_cast<int>(FThreads.size()) ? FThreads[index] : nullptr;
  }
  // The latest place: a thread object of an ended run may be freed and the next run's made at
  // the same address, which must then name the new run, not the old one.
  int IndexOf(const TAloneThread* thread) {
    std::lock_guard guard(FLock);
    for (std::size_t i = FThreads.size(); i-- > 0;) {
      if (FThreads[i] == thread) return static_cast<int>(i);
    }
    return -1;
  }

  static constexpr int kSlots = 8;
  std::function<void(std::atomic<void*>&, TAloneThread&)> then;
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
  std::atomic<bool> sawTerminated[kSlots] = {};
  Permits permits;

 private:
  TUiQueue& FUi;
  std::mutex FLock;
  std::vector<TAloneThread*> FThreads;
};

// Every event of the component recorded on the UI thread, in order.
struct Harness {
  Harness() {
    comp->onExecute = job.Event();
    comp->onPreStart = [this](const TThreadList& list, std::atomic<void*>& old_data) {
      events.push_back("preStart");
      preStartListSizes.push_back(list.size());
      preStartOld.push_back(old_data.load());
    };
    comp->onStart = [this](std::atomic<void*>& data) {
      events.push_back("start");
      startData.push_back(data.load());
      if (replaceInOnStart) data.store(*replaceInOnStart);
    };
    comp->onTerminate = [this](TAloneThread& sender) {
      events.push_back("terminate:" + std::to_string(job.IndexOf(&sender)));
      terminations.fetch_add(1);
      if (onTerminate) onTerminate(sender);
    };
    comp->testSeam.beforeMakeStep = [this](TMakeStep step) {
      if (failAt == step) {
        failAt.reset();
        throw std::runtime_error("no thread for you");
      }
      if (step == TMakeStep::Start) ++threadsStarted;
    };
  }

  // Lets every job go, waits until no body runs, and destroys the component while the queue
  // still exists. After a failure the component may never settle, so it is left alone (leaked)
  // and only the jobs, which use this harness, are waited for.
  ~Harness() {
    job.permits.GiveForever();
    if (comp && !::testing::Test::HasFailure()) {
      ui.WaitUntil([this] { return !comp->Running(); });
      comp.reset();
      return;
    }
    (void)comp.release();
    ui.WaitUntil([this] { return job.left.load() == job.entered.load(); });
  }

  void WaitFor(const std::function<bool()>& done) { ui.WaitUntil(done); }
  void WaitForEntered(int n) {
    WaitFor([&] { return job.entered.load() >= n; });
  }
  void WaitForTerminations(int n) {
    WaitFor([&] { return terminations.load() >= n; });
  }

  // Idle, Running or Stopping, from the list and the running flag.
  std::string State() const {
    const auto listed = comp->ThreadList().size();
    const bool running = comp->Running();
    if (listed == 0 && !running) return "Idle";
    if (listed == 1 && running) return "Running";
    if (listed == 0 && running) return "Stopping";
    return "listed " + std::to_string(listed) + (running ? ", running" : ", not running");
  }

  TUiQueue ui;
  BlockingJob job{ui};
  std::unique_ptr<TOneThread> comp = std::make_unique<TOneThread>(ui);

  // UI thread only.
  std::vector<std::string> events;
  std::vector<std::size_t> preStartListSizes;
  std::vector<void*> preStartOld;
  std::vector<void*> startData;
  std::optional<void*> replaceInOnStart;
  std::optional<TMakeStep> failAt;
  std::function<void(TAloneThread&)> onTerminate;
  int threadsStarted = 0;
  std::atomic<int> terminations{0};
};

}  // namespace vornak::worker::testing
