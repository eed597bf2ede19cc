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
    std::lock_guard guard(lock_);
    count_ += n;
    cv_.notify_all();
  }
  void GiveForever() {
    std::lock_guard guard(lock_);
    forever_ = true;
    cv_.notify_all();
  }
  void Take() {
    std::unique_lock guard(lock_);
    cv_.wait(guard, [this] { return forever_ || count_ > 0; });
    if (!forever_) --count_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  int count_ = 0;
  bool forever_ = false;
};

// The job: counts itself in (and wakes the UI thread's wait), takes a permit, runs `then`, counts
// itself out. `then` is set before Start and not changed while a job runs.
class BlockingJob {
 public:
  explicit BlockingJob(TUiQueue& ui) : ui_(ui) {}

  TExecuteEvent Event() {
    return [this](std::atomic<void*>& data, TAloneThread& thread) {
      int index;
      {
        std::lock_guard guard(lock_);
        index = static_cast<int>(threads_.size());
        threads_.push_back(&thread);
      }
      entered.fetch_add(1);
      ui_.Notify();
      permits.Take();
      saw_terminated[index % kSlots].store(thread.Terminated());
      if (then) then(data, thread);
      left.fetch_add(1);
      ui_.Notify();
    };
  }

  // The thread that entered the job in place `index`, or null.
  TAloneThread* Thread(int index) {
    std::lock_guard guard(lock_);
    return index < static_cast<int>(threads_.size()) ? threads_[index] : nullptr;
  }
  // The latest place: a thread object of an ended run may be freed and the next run's made at
  // the same address, which must then name the new run, not the old one.
  int IndexOf(const TAloneThread* thread) {
    std::lock_guard guard(lock_);
    for (std::size_t i = threads_.size(); i-- > 0;) {
      if (threads_[i] == thread) return static_cast<int>(i);
    }
    return -1;
  }

  static constexpr int kSlots = 8;
  std::function<void(std::atomic<void*>&, TAloneThread&)> then;
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
  std::atomic<bool> saw_terminated[kSlots] = {};
  Permits permits;

 private:
  TUiQueue& ui_;
  std::mutex lock_;
  std::vector<TAloneThread*> threads_;
};

// Every event of the component recorded on the UI thread, in order.
struct Harness {
  Harness() {
    comp->onExecute = job.Event();
    comp->onPreStart = [this](const TThreadList& list, std::atomic<void*>& old_data) {
      events.push_back("preStart");
      pre_start_list_sizes.push_back(list.size());
      pre_start_old.push_back(old_data.load());
    };
    comp->onStart = [this](std::atomic<void*>& data) {
      events.push_back("start");
      start_data.push_back(data.load());
      if (replace_in_on_start) data.store(*replace_in_on_start);
    };
    comp->onTerminate = [this](TAloneThread& sender) {
      events.push_back("terminate:" + std::to_string(job.IndexOf(&sender)));
      terminations.fetch_add(1);
      if (on_terminate) on_terminate(sender);
    };
    comp->TestSeam.beforeMakeStep = [this](TMakeStep step) {
      if (fail_at == step) {
        fail_at.reset();
        throw std::runtime_error("no thread for you");
      }
      if (step == TMakeStep::Start) ++threads_started;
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
  std::vector<std::size_t> pre_start_list_sizes;
  std::vector<void*> pre_start_old;
  std::vector<void*> start_data;
  std::optional<void*> replace_in_on_start;
  std::optional<TMakeStep> fail_at;
  std::function<void(TAloneThread&)> on_terminate;
  int threads_started = 0;
  std::atomic<int> terminations{0};
};

}  // namespace vornak::worker::testing
