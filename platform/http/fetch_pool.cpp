#include "platform/http/fetch_pool.h"

#include <algorithm>
#include <utility>

#include "platform/crypto/crypto_thread.h"
#include "platform/http/http_error.h"

namespace vornak::http {

namespace {

// One run of a connection loop: the job it began with, then whatever the source has ready while
// the connection has room, each as a request of the client's run.
class TRunQueue : public THttpCli::ARequestQueue {
 public:
  // `more`, when given, says whether jobs beyond those taken may still be asked for.
  TRunQueue(TFetchPool::ASource& source, TFetchPool::TJob first, std::function<bool()> more = {})
      : FSource(source), FMore(std::move(more)) {
    Add(std::move(first));
  }

  THttpCli::TRequest* Next() override {
    if (FNext == FSlots.size()) {
      if (FMore && !FMore()) return nullptr;
      TFetchPool::TJob job;
      if (!FSource.ReadyJob(job)) return nullptr;
      Add(std::move(job));
    }
    return &FSlots[FNext++].request;
  }

  void Completed(THttpCli::TRequest& request, std::exception_ptr error) override {
    TSlot& slot = SlotOf(request);
    if (slot.completed) return;
    slot.completed = true;
    if (slot.job.done) slot.job.done(error);
  }

  // Every job not completed yet ends with `error` (a run that ended by an exception).
  void CompleteRest(std::exception_ptr error) {
    for (TSlot& slot : FSlots) {
      if (!slot.completed) Completed(slot.request, error);
    }
  }

  bool Restart(THttpCli::TRequest& request) override {
    TFetchPool::TJob& job = SlotOf(request).job;
    return job.restart && job.restart();
  }

  std::function<bool()> Cancelled() const { return FSlots.front().job.options.cancelled; }

 private:
  struct TSlot {
    TFetchPool::TJob job;
    THttpCli::TRequest request;
    bool completed = false;
  };

  void Add(TFetchPool::TJob job) {
    TSlot& slot = FSlots.emplace_back();
    slot.job = std::move(job);
    slot.request.address = slot.job.address;
    slot.request.options = slot.job.options;
    slot.request.onDocBegin = slot.job.onBegin;
    slot.request.onDocData = slot.job.onData;
  }

  TSlot& SlotOf(THttpCli::TRequest& request) {
    for (TSlot& slot : FSlots) {
      if (&slot.request == &request) return slot;
    }
    return FSlots.front();  // every request handed out is one of the slots
  }

  TFetchPool::ASource& FSource;
  std::function<bool()> FMore;
  std::deque<TSlot> FSlots;  // a deque: the requests handed out keep their addresses
  std::size_t FNext = 0;
};

}  // namespace

unsigned LoopsToRun(unsigned loops, std::optional<std::chrono::microseconds> answerWait,
                    std::chrono::microseconds nearServer) {
  const bool near = nearServer.count() > 0 && answerWait && *answerWait <= nearServer;
  return near ? std::min(loops, 1u) : loops;
}

TFetchPool::TFetchPool(TSettings settings)
    : FDepth(settings.depth == 0 ? 1 : settings.depth), FNearServer(settings.nearServer) {
  const unsigned connections = settings.connections == 0 ? 1 : settings.connections;
  // What one connection learns of the server (that it keeps connections, so that a new one may
  // send requests in flight from its first) the others know too: the own client's list fetch
  // saves each loop's first connection a round trip.
  const std::shared_ptr<THttpCli::TServerKnowledge> knowledge = THttpCli::MakeServerKnowledge();
  for (unsigned k = 0; k < connections; ++k) {
    auto client = std::make_unique<THttpCli>();
    client->ShareServerKnowledge(knowledge);
    client->SetStallLimit(settings.stallLimit);
    client->SetProxies(settings.proxies);
    client->SetRateLimiter(settings.rateLimiter);
    if (!settings.retryPauses.empty()) client->SetRetryPauses(settings.retryPauses);
    // With one connection every request is the plain one, on a connection of its own.
    client->SetKeepAlive(connections > 1);
    FClients.push_back(std::move(client));
  }
}

TFetchPool::~TFetchPool() {
  StopLoops();
}

void TFetchPool::StartLoops() {
  if (!FLoops.empty()) return;
  for (std::size_t k = 1; k < FClients.size(); ++k) {
    THttpCli& client = *FClients[k];
    try {
      FLoops.emplace_back([this, &client, k] {
        LoopThread(client, k);
        // A loop's transfers over https used the TLS library on this thread.
        crypto::ReleaseThreadState();
      });
    } catch (const std::exception&) {
      // Fewer loops (or none) when threads cannot be made: the own client fetches the rest.
      break;
    }
  }
}

void TFetchPool::OpenAhead(const std::string& address) {
  if (FClients.size() < 2 || !FLoops.empty()) return;
  {
    std::lock_guard lock(FLock);
    FOpenAddress = address;
    FOpenNow = false;
  }
  // On the own client's thread, in its Get: the request is out, the loops may connect now.
  Own().OnRequestSent = [this] {
    {
      std::lock_guard lock(FLock);
      if (FOpenNow || FOpenAddress.empty()) return;
      FOpenNow = true;
    }
    FChanged.notify_all();
  };
  StartLoops();
}

void TFetchPool::RunLoops(ASource& source) {
  Own().OnRequestSent = nullptr;
  const unsigned running = LoopsToRun(Connections() - 1, Own().LastAnswerWait(), FNearServer);
  StartLoops();
  {
    std::lock_guard lock(FLock);
    FSource = &source;
    FRunning = running;
  }
  FChanged.notify_all();
  if (FClients.size() < 2 || FLender.joinable()) return;
  try {
    FLender = std::thread([this, &source] {
      LendLoop(source);
      crypto::ReleaseThreadState();
    });
  } catch (const std::exception&) {
    // No lending without the thread: the own client serves its caller alone.
  }
}

void TFetchPool::LoopThread(THttpCli& client, std::size_t number) {
  std::string address;
  {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FSource != nullptr || FEnding.load() || FOpenNow; });
    if (FSource == nullptr && !FEnding.load()) address = FOpenAddress;
  }
  if (!address.empty()) client.Open(address, [this] { return FEnding.load(); });
  ASource* source = nullptr;
  {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FSource != nullptr || FEnding.load(); });
    if (number <= FRunning) source = FSource;
  }
  if (source != nullptr) {
    Loop(client, *source);
  } else {
    // A connection opened ahead for a loop that does not run: a server that takes few
    // connections gets its place back, as from a loop that ends.
    client.CloseKeptConnection();
  }
}

void TFetchPool::LendLoop(ASource& source) {
  THttpCli& own = Own();
  std::unique_lock lock(FLock);
  for (;;) {
    FChanged.wait(lock, [&] { return FEnding.load() || (FLent.load() && FLendAsked); });
    if (FEnding.load()) return;
    FLendAsked = false;
    FLendBusy = true;
    lock.unlock();
    TJob first;
    const bool ran = source.ReadyJob(first);
    if (ran) {
      // Jobs are added to the run only while the client is lent; Reclaim's abort ends it.
      TRunQueue queue(source, std::move(first), [this] { return FLent.load(); });
      THttpCli::TRunOptions options;
      options.depth = FDepth;
      options.cancelled = [this, cancelled = queue.Cancelled()] {
        return !FLent.load() || (cancelled && cancelled());
      };
      try {
        own.Run(queue, options);
      } catch (...) {
        queue.CompleteRest(std::current_exception());
      }
      queue.CompleteRest(std::make_exception_ptr(EHttpError(kAbortedText)));
    }
    lock.lock();
    FLendBusy = false;
    // Still lent after a run: the next ready job, if any; none now waits for the next Lend.
    if (ran && FLent.load()) FLendAsked = true;
    FChanged.notify_all();
  }
}

void TFetchPool::Lend() {
  {
    std::lock_guard lock(FLock);
    if (FSource == nullptr || FEnding.load()) return;
    FLent.store(true);
    FLendAsked = true;
  }
  FChanged.notify_all();
}

void TFetchPool::Reclaim() {
  std::unique_lock lock(FLock);
  FLent.store(false);
  FLendAsked = false;
  if (!FLendBusy) return;
  // FLent is cleared before the abort: a run that has not begun sees it (its `cancelled`). While
  // FLendBusy holds, the own client is the lending thread's: the abort is its run's.
  Own().Abort();
  FChanged.wait(lock, [&] { return !FLendBusy; });
}

void TFetchPool::Loop(THttpCli& client, ASource& source) {
  for (;;) {
    TJob first;
    if (!source.NextJob(first)) {
      // A server that takes fewer connections than were open gets this one back now, not when
      // the pool goes: once StopLoops has returned, only the own client may hold one.
      client.CloseKeptConnection();
      return;
    }
    TRunQueue queue(source, std::move(first));
    THttpCli::TRunOptions options;
    options.depth = FDepth;
    options.cancelled = queue.Cancelled();
    // Every request the run was given completes through the queue, an abort's too; one that a
    // run ended by an exception did not complete ends with it.
    try {
      client.Run(queue, options);
    } catch (...) {
      queue.CompleteRest(std::current_exception());
    }
    queue.CompleteRest(std::make_exception_ptr(EHttpError(kAbortedText)));
  }
}

void TFetchPool::StopLoops() {
  bool opening = false;
  {
    std::lock_guard lock(FLock);
    FEnding.store(true);
    FLent.store(false);
    opening = FSource == nullptr;
  }
  FChanged.notify_all();
  // Connections opened ahead for loops that never ran: nothing waits for them.
  if (opening) {
    for (std::size_t k = 1; k < FClients.size(); ++k) FClients[k]->Abort();
  }
  for (std::thread& loop : FLoops) {
    if (loop.joinable()) loop.join();
  }
  FLoops.clear();
  if (FLender.joinable()) FLender.join();
  std::lock_guard lock(FLock);
  FSource = nullptr;
  FRunning = 0;
  FOpenAddress.clear();
  FOpenNow = false;
  FLendAsked = false;
  FLendBusy = false;
  FEnding.store(false);
  // The list's request hook, if OpenAhead set one and RunLoops never came: on this thread, the
  // own client's, with no transfer running.
  Own().OnRequestSent = nullptr;
}

void TFetchPool::AbortLoops() {
  {
    std::lock_guard lock(FLock);
    FLent.store(false);
    FLendAsked = false;
    // While FLendBusy holds, the own client is the lending thread's: the abort is its run's.
    if (FLendBusy) FClients.front()->Abort();
  }
  for (std::size_t k = 1; k < FClients.size(); ++k) FClients[k]->Abort();
}

void TFetchPool::AbortAll() {
  for (const std::unique_ptr<THttpCli>& client : FClients) client->Abort();
}

}  // namespace vornak::http
