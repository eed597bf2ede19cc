#include "worker/one_thread.h"

#include <utility>

#include "platform/threads/processor_affinity.h"
#include "platform/threads/thread_priority.h"
#include "worker/kept_threads.h"

namespace vornak::worker {
namespace one_thread_detail {

// The part of the component that its threads use. Shared by the component and every thread
// object it made, so that a thread dropped by Stop(false) never reaches a destroyed component.
struct TCore {
  explicit TCore(TUiSender sender) : ui(std::move(sender)) {}

  const TUiSender ui;
  // One lock for FThreadList and FRunning, held for the access only: never while a handler or a
  // synced method runs, nor while a thread is made, started or waited for.
  mutable std::mutex FLock;
  TThreadList FThreadList;
  bool FRunning = false;
  std::atomic<void*> FData{nullptr};
  // Read and cleared on the UI thread only; null once the component is destroyed.
  TOneThread* owner = nullptr;
};

}  // namespace one_thread_detail

namespace {

TPriorityStep StepOf(TThreadPriority priority) {
  switch (priority) {
    case tpIdle:
      return TPriorityStep::Idle;
    case tpLowest:
      return TPriorityStep::Lowest;
    case tpLower:
      return TPriorityStep::Lower;
    case tpNormal:
      return TPriorityStep::Normal;
    case tpHigher:
      return TPriorityStep::Higher;
    case tpHighest:
      return TPriorityStep::Highest;
    case tpTimeCritical:
      return TPriorityStep::TimeCritical;
  }
  return TPriorityStep::Normal;
}

}  // namespace

// ---- TAloneThread ----

TAloneThread::TAloneThread(std::shared_ptr<one_thread_detail::TCore> oneThread, TExecuteEvent job,
                           const TOneThreadTestSeam& seam, TThreadPriority priority)
    : FOneThread(std::move(oneThread)),
      FJob(std::move(job)),
      FBeforeBody(seam.beforeBody),
      FBeforeThreadEnd(seam.beforeThreadEnd),
      FPriority(priority) {}

TAloneThread::~TAloneThread() {
  // The system thread is kept elsewhere (kept_threads.h) and ends after its last reference to
  // this object is gone; nothing to join here.
}

void TAloneThread::Launch() {
  StartKeptThread([self = shared_from_this()]() mutable { ThreadMain(std::move(self)); });
}

void TAloneThread::SetAffinity(std::uint32_t mask) {
  FAffinityMask = mask;
}

// Lets the thread run its body (Open) or end at once (Cancelled): the thread object is released
// by the thread itself when its run is over.
void TAloneThread::OpenGate(TGate to) {
  std::lock_guard guard(FGateLock);
  FGate = to;
  FGateCv.notify_one();
}

bool TAloneThread::WaitForGate() {
  std::unique_lock guard(FGateLock);
  FGateCv.wait(guard, [this] { return FGate != TGate::Closed; });
  return FGate == TGate::Open;
}

void TAloneThread::ApplyPriority() const {
  SetCallingThreadPriority(StepOf(FPriority));
}

void TAloneThread::ThreadMain(std::shared_ptr<TAloneThread> self) {
  self->ApplyPriority();
  // A cancelled gate: Start failed after the thread was made.
  if (self->WaitForGate()) {
    // The thread holds itself to its processors before its body runs.
    HoldCallingThreadTo(self->FAffinityMask);
    self->Body();
    if (self->FBeforeThreadEnd) self->FBeforeThreadEnd();
  }
  // A Stop waiting for this thread ends its wait now, also when the end-of-run handler could not
  // reach the UI thread. `self` goes before the wake: the thread object is released once the
  // list, any Stop and the job are done with it too.
  const TUiSender ui = self->FOneThread->ui;
  self->FEnded.store(true);
  self.reset();
  ui.Notify();
}

void TAloneThread::Body() {
  if (FBeforeBody) FBeforeBody();
  // Step 1: the job. The stop request is looked at once, here.
  if (!FTerminated.load() && FJob) {
    try {
      FJob(FOneThread->FData, *this);
    } catch (...) {
      // The job is expected to catch its own errors; one that escapes ends the run quietly.
    }
  }
  FJob = nullptr;  // what the job holds is released on its own thread, before the clean-up

  // Step 2: out of the list, running flag cleared. While FRunning was set no other thread could
  // be listed, so the first entry is this thread's own; after a Stop the list is empty.
  std::shared_ptr<TAloneThread> removed;
  {
    std::lock_guard guard(FOneThread->FLock);
    try {
      auto& list = FOneThread->FThreadList;
      if (!list.empty()) {
        removed = std::move(list.front());
        list.erase(list.begin());
      }
    } catch (...) {
    }
    FOneThread->FRunning = false;
  }
  removed.reset();

  // Step 3: the end-of-run handler on the UI thread while this thread waits. A queue that is
  // gone means nobody is left to tell.
  try {
    FOneThread->ui.Send([this] { EndOfRun(); });
  } catch (...) {
  }
}

void TAloneThread::EndOfRun() {
  TOneThread* owner = FOneThread->owner;
  if (owner != nullptr && owner->onTerminate) {
    try {
      owner->onTerminate(*this);
    } catch (...) {
    }
  }
  FFinished.store(true);
}

void TAloneThread::Sync(const TThreadSync& method) {
  if (FTerminated.load()) return;
  if (FOneThread->ui.IsUiThread()) {
    if (method) method(*this);
    return;
  }
  FSyncMethod = method;
  FOneThread->ui.Send([this] {
    if (FSyncMethod) FSyncMethod(*this);
  });
}

// ---- TOneThread ----

TOneThread::TOneThread(TUiQueue& ui)
    : FUi(ui), FCore(std::make_shared<one_thread_detail::TCore>(ui.Sender())) {
  FCore->owner = this;
}

TOneThread::~TOneThread() {
  Stop(true);
  FCore->owner = nullptr;
}

bool TOneThread::Running() const {
  std::lock_guard guard(FCore->FLock);
  return FCore->FRunning;
}

TThreadList TOneThread::ThreadList() const {
  std::lock_guard guard(FCore->FLock);
  return FCore->FThreadList;
}

bool TOneThread::IsIdle() const {
  std::lock_guard guard(FCore->FLock);
  return FCore->FThreadList.empty() && !FCore->FRunning;
}

std::atomic<void*>& TOneThread::Data() noexcept {
  return FCore->FData;
}

void TOneThread::Start(void* data) {
  if (onPreStart) onPreStart(ThreadList(), FCore->FData);

  bool listed;
  {
    std::lock_guard guard(FCore->FLock);
    listed = !FCore->FThreadList.empty();
  }
  if (listed && !NoCreateOnRun) Stop(true);

  FCore->FData.store(data);
  if (onStart) onStart(FCore->FData);

  {
    std::lock_guard guard(FCore->FLock);
    if (NoCreateOnRun && !FCore->FThreadList.empty()) return;
    if (FCore->FRunning) return;
    FCore->FRunning = true;
  }

  try {
    MakeThread();
  } catch (...) {
    // Nothing is reported. The list held no entry before the append, so removing the last entry
    // undoes the append if it took place.
    std::shared_ptr<TAloneThread> removed;
    std::lock_guard guard(FCore->FLock);
    FCore->FRunning = false;
    if (!FCore->FThreadList.empty()) {
      removed = std::move(FCore->FThreadList.back());
      FCore->FThreadList.pop_back();
    }
  }
}

void TOneThread::MakeThread() {
  auto step = [this](TMakeStep which) {
    if (testSeam.beforeMakeStep) testSeam.beforeMakeStep(which);
  };

  step(TMakeStep::Make);
  std::shared_ptr<TAloneThread> thread(new TAloneThread(FCore, onExecute, testSeam, Priority));
  thread->Launch();
  // From here on a failure lets the waiting thread end without running its body.
  struct CancelUnlessStarted {
    TAloneThread* thread;
    bool started = false;
    ~CancelUnlessStarted() {
      if (!started) thread->OpenGate(TAloneThread::TGate::Cancelled);
    }
  } cancel{thread.get()};

  step(TMakeStep::List);
  {
    std::lock_guard guard(FCore->FLock);
    FCore->FThreadList.push_back(thread);
  }
  step(TMakeStep::Affinity);
  thread->SetAffinity(AffinityMask);
  step(TMakeStep::Start);
  cancel.started = true;
  thread->OpenGate(TAloneThread::TGate::Open);
}

void TOneThread::Stop(bool wait) {
  std::size_t count;
  {
    std::lock_guard guard(FCore->FLock);
    count = FCore->FThreadList.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    try {
      std::shared_ptr<TAloneThread> thread;
      {
        std::lock_guard guard(FCore->FLock);
        if (i >= FCore->FThreadList.size()) continue;  // the list has become shorter
        thread = FCore->FThreadList[i];
      }
      if (!thread) continue;
      thread->Terminate();
      if (wait) FUi.WaitUntil([&thread] { return thread->Finished() || thread->Ended(); });
    } catch (...) {
    }
  }
  TThreadList emptied;
  {
    std::lock_guard guard(FCore->FLock);
    emptied.swap(FCore->FThreadList);
  }
}

}  // namespace vornak::worker
