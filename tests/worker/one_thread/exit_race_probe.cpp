// The program's end against a worker thread that is still on its last steps: a pass whose job
// uses OpenSSL (and so gets OpenSSL's per-thread state) ends, the UI side sees the component idle
// and goes, and the worker thread is held at its very end for a while (the seam). The program's
// end must wait for that thread. Ended early, OpenSSL's exit handler frees the thread's state
// while the thread frees it again (under AddressSanitizer a double free or a leak, seldom); here
// an exit handler that runs before OpenSSL's checks that the worker's system thread is gone,
// which makes the fault certain whenever the end does not wait. Exit status 0 only when the run
// was clean.
#include <openssl/rand.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/program_end.h"
#include "platform/uiqueue/ui_queue.h"
#include "worker/one_thread.h"

namespace {

std::atomic<pid_t> workerTid{0};

bool WorkerListed() {
  const std::string task = "/proc/self/task/" + std::to_string(workerTid.load());
  return access(task.c_str(), F_OK) == 0;
}

// A thread that has just ended may stay listed for a moment; the worker is held far longer.
void CheckWorkerGone() {
  for (int i = 0; i < 100; ++i) {
    if (!WorkerListed()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::fputs("exit_race_probe: the worker thread was still running when the exit began\n", stderr);
  _exit(1);
}

}  // namespace

int main() {
  bool terminated = false;
  std::atomic<bool> used{false};
  {
    vornak::TUiQueue ui;
    vornak::worker::TOneThread component(ui);
    component.onExecute = [&used](std::atomic<void*>&, vornak::worker::TAloneThread&) {
      workerTid.store(gettid());
      unsigned char bytes[16];
      used.store(RAND_bytes(bytes, sizeof bytes) == 1);
    };
    component.onTerminate = [&terminated](vornak::worker::TAloneThread&) { terminated = true; };
    component.testSeam.beforeThreadEnd = [] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    component.Start(nullptr);
    ui.WaitUntil([&] { return terminated && component.IsIdle(); });
  }
  if (!used.load() || !WorkerListed()) {
    std::fputs("exit_race_probe: the job did not run as planned\n", stderr);
    return 1;
  }
  // Registered after OpenSSL's own exit handler (made on the job's first use), so it runs first.
  std::atexit(CheckWorkerGone);
  return vornak::EndProgram(0);
}
