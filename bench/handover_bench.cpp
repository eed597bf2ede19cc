// What a hand-over to the UI thread costs: the worker's Sync is a TUiQueue::Send that waits for
// the UI thread to run the call, and a pass makes three hand-overs per file (the counter's Sync,
// the log line's Post, the progress bar's Sync). The UI thread here waits in WaitUntil, as the
// console front end's does.
//
//   BM_SendRoundTrip    Sends back to back: the UI thread is awake or about to sleep.
//   BM_PostThenSend     A log line's Post followed by a Sync, as after each file.
//   BM_SendAfterWork    A Send after Arg microseconds of work on the sending side (hashing a
//                       file), so that the UI thread has gone to sleep; only the Send is timed.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/uiqueue/ui_queue.h"

namespace {

// A UI thread that owns a queue and serves it until a posted call tells it to stop.
class TUiThread {
 public:
  TUiThread() {
    std::promise<vornak::TUiSender> made;
    std::future<vornak::TUiSender> sender = made.get_future();
    FThread = std::thread([this, &made] {
      vornak::TUiQueue queue;
      made.set_value(queue.Sender());
      queue.WaitUntil([this] { return FStop; });
    });
    FSender = sender.get();
  }
  ~TUiThread() {
    // Posted, so that the queue is still there when the stop arrives.
    FSender.Post([this] { FStop = true; });
    FThread.join();
  }
  const vornak::TUiSender& Sender() const { return FSender; }

 private:
  std::thread FThread;
  vornak::TUiSender FSender;
  bool FStop = false;  // UI thread only
};

void BmSendRoundTrip(benchmark::State& state) {
  TUiThread ui;
  int runs = 0;
  for (auto _ : state) ui.Sender().Send([&runs] { ++runs; });
  benchmark::DoNotOptimize(runs);
}
BENCHMARK(BmSendRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BmPostThenSend(benchmark::State& state) {
  TUiThread ui;
  std::atomic<int> runs{0};
  for (auto _ : state) {
    ui.Sender().Post([&runs] { runs.fetch_add(1, std::memory_order_relaxed); });
    ui.Sender().Send([&runs] { runs.fetch_add(1, std::memory_order_relaxed); });
  }
  benchmark::DoNotOptimize(runs.load());
}
BENCHMARK(BmPostThenSend)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BmSendAfterWork(benchmark::State& state) {
  TUiThread ui;
  const auto work = std::chrono::microseconds(state.range(0));
  int runs = 0;
  for (auto _ : state) {
    const auto until = std::chrono::steady_clock::now() + work;
    while (std::chrono::steady_clock::now() < until) {
    }
    const auto start = std::chrono::steady_clock::now();
    ui.Sender().Send([&runs] { ++runs; });
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  benchmark::DoNotOptimize(runs);
}
BENCHMARK(BmSendAfterWork)->Arg(20)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
