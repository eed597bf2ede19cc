// The background worker: TOneThread runs its owner's job (onExecute) on a thread of its own, one
// run at a time, and TAloneThread is the thread object of one run. From inside the job, Sync
// hands a short call to the UI thread and waits for it. The component knows nothing of updates
// or windows; it reaches the UI thread only through the TUiQueue it is given.
//
// Which thread runs what:
//   UI thread (the thread that made the TUiQueue): the constructor, the destructor, Start, Stop,
//     onPreStart, onStart, onTerminate and every method that Sync runs.
//   The worker of a run: the thread body and onExecute, and the job's Sync calls.
//   Either: Sync (on the worker it waits for the UI thread; on the UI thread it runs at once),
//     Running(), ThreadList(), IsIdle(), Data(), and TAloneThread's read-only queries.
//
// Lifetime of a dropped thread. Stop(false) drops a thread from the list without waiting for it,
// and the destructor waits only for listed threads, so a dropped thread may still be running
// when the component is gone. The component's state that such a thread touches (the lock, the
// list, the running flag, the Data slot, the way to the UI thread) lives in a shared core that
// every thread object holds, and the job is copied into the thread object when it is made. The
// destructor detaches the core from the component, so a late thread's end-of-run handler finds
// no onTerminate to call. Destruction does not wait for dropped threads: such a thread may be in
// a job that only ends through the UI thread's other work (a network notification, a timer),
// and waiting for it there would hang the program. The TUiQueue may be destroyed before such a
// thread ends too: its end-of-run call then goes nowhere. The job itself is the owner's code: an
// owner that goes away while its job may still use it waits for IsIdle() first (IsIdle() turns
// true once the last body is past its job and its clean-up). The system threads themselves are
// kept until they have ended (worker/kept_threads.h): the program's end waits for them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/uiqueue/ui_queue.h"

namespace vornak::worker {

class TAloneThread;
class TOneThread;

// Scheduling priority of a new thread. Each level maps to a nice value on POSIX systems (19, 10,
// 5, 0, -5, -10, -20) and to the thread priority level of the same name on Windows.
enum TThreadPriority : std::uint8_t {
  tpIdle = 0,
  tpLowest = 1,
  tpLower = 2,
  tpNormal = 3,
  tpHigher = 4,
  tpHighest = 5,
  tpTimeCritical = 6,
};

using TThreadList = std::vector<std::shared_ptr<TAloneThread>>;

// Callbacks bound to an object. An empty one is skipped wherever it would be called.
// The method that Sync runs on the UI thread; `thread` is the thread Sync was called on.
using TThreadSync = std::function<void(TAloneThread& thread)>;
// onStart: `data` is the Data slot; the handler may replace its value.
using TStartEvent = std::function<void(std::atomic<void*>& data)>;
// onExecute, the job: `data` is the Data slot itself (not a copy), `thread` the running thread.
using TExecuteEvent = std::function<void(std::atomic<void*>& data, TAloneThread& thread)>;
// onPreStart: the list as it stood when Start began, and the Data slot still holding the value
// the previous run left in it.
using TPreStartEvent =
    std::function<void(const TThreadList& threadList, std::atomic<void*>& oldData)>;
// onTerminate: `sender` is the thread whose run ended.
using TNotifyEvent = std::function<void(TAloneThread& sender)>;

// The steps of making a thread in Start, named for the test seam.
enum class TMakeStep { Make, List, Affinity, Start };

// Test seams; both stay empty in the program.
struct TOneThreadTestSeam {
  // UI thread: called before each step of making a thread; throwing makes that step fail.
  std::function<void(TMakeStep)> beforeMakeStep;
  // Worker: called after the thread is let go and before body step 1. Taken when the thread
  // is made.
  std::function<void()> beforeBody;
  // Worker: called after the end-of-run handler, before the thread lets go of its object and
  // ends. Taken when the thread is made.
  std::function<void()> beforeThreadEnd;
};

namespace one_thread_detail {
struct TCore;
}

class TAloneThread : public std::enable_shared_from_this<TAloneThread> {
 public:
  TAloneThread(const TAloneThread&) = delete;
  TAloneThread& operator=(const TAloneThread&) = delete;
  ~TAloneThread();

  // Worker of this thread, or UI thread. Skipped once the thread has been asked to stop. On the
  // UI thread `method` runs at once; on the worker it runs on the UI thread while the worker
  // waits. An exception `method` throws comes out of Sync. An empty `method` still makes the
  // hand-over.
  void Sync(const TThreadSync& method);

  // Any thread.
  bool Terminated() const noexcept { return FTerminated.load(); }
  // True once the end-of-run handler has run on the UI thread.
  bool Finished() const noexcept { return FFinished.load(); }
  // True once the thread is past its body and its end-of-run handler, or was let go without
  // running them (Start failed), or its end-of-run handler could not reach the UI thread.
  bool Ended() const noexcept { return FEnded.load(); }
  TThreadPriority Priority() const noexcept { return FPriority; }

 private:
  friend class TOneThread;
  enum class TGate { Closed, Open, Cancelled };

  TAloneThread(std::shared_ptr<one_thread_detail::TCore> oneThread, TExecuteEvent job,
               const TOneThreadTestSeam& seam, TThreadPriority priority);

  // UI thread, from Start.
  void Launch();
  void SetAffinity(std::uint32_t mask);
  void OpenGate(TGate to);
  void Terminate() noexcept { FTerminated.store(true); }

  // Worker.
  static void ThreadMain(std::shared_ptr<TAloneThread> self);
  bool WaitForGate();
  void ApplyPriority() const;
  void Body();
  // UI thread.
  void EndOfRun();

  const std::shared_ptr<one_thread_detail::TCore> FOneThread;
  TExecuteEvent FJob;  // onExecute as it was when the thread was made
  std::function<void()> FBeforeBody;
  std::function<void()> FBeforeThreadEnd;
  const TThreadPriority FPriority;
  std::uint32_t FAffinityMask = 0;  // applied by the thread itself once its gate opens
  TThreadSync FSyncMethod;          // written by the worker before its hand-over
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  std::atomic<bool> FEnded{false};

  std::mutex FGateLock;  // guards FGate
  std::condition_variable FGateCv;
  TGate FGate = TGate::Closed;
};

class TOneThread {
 public:
  // UI thread. `ui` is the queue the component hands its calls to; it must outlive the
  // component (a thread dropped by Stop(false) keeps only a TUiSender and may outlive both).
  explicit TOneThread(TUiQueue& ui);
  // UI thread: Stop(true), then detaches the shared state from this object.
  ~TOneThread();
  TOneThread(const TOneThread&) = delete;
  TOneThread& operator=(const TOneThread&) = delete;

  // Settings, given by the owner on the UI thread. Priority and AffinityMask are taken by each
  // new thread when Start makes it.
  bool NoCreateOnRun = false;
  std::uint32_t AffinityMask = 1;  // bit n stands for processor n
  TThreadPriority Priority = tpNormal;
  TPreStartEvent onPreStart;
  TStartEvent onStart;
  TNotifyEvent onTerminate;
  TExecuteEvent onExecute;
  TThreadSync TMPSyncThread;  // kept for the owner; the component never calls it
  TOneThreadTestSeam testSeam;

  // UI thread. Calls onPreStart, stops a listed thread with waiting unless NoCreateOnRun, stores
  // `data`, calls onStart, then makes and starts a thread unless one is listed or still running.
  // A failure to make the thread is dropped: nothing is reported.
  void Start(void* data);
  // UI thread. Asks every listed thread to stop and, with `wait`, waits for each to end (serving
  // the UI queue meanwhile, so their Sync calls and onTerminate run inside the wait; a thread
  // whose onTerminate cannot run ends the wait too); then empties the list. Leaves FRunning
  // alone. Errors are dropped.
  void Stop(bool wait);

  // Any thread; each is read under the component's lock.
  bool Running() const;            // FRunning
  TThreadList ThreadList() const;  // a copy of FThreadList
  bool IsIdle() const;             // list empty and FRunning clear
  // Any thread: the Data slot (FData). Every access is one atomic access to the pointer.
  std::atomic<void*>& Data() noexcept;

 private:
  void MakeThread();

  TUiQueue& FUi;
  const std::shared_ptr<one_thread_detail::TCore> FCore;
};

}  // namespace vornak::worker
