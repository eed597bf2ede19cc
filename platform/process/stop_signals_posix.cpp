#include "platform/process/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>

namespace vornak {
namespace {

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The terminal or the session going away: a stop too, so that what the user chose is stored.
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void HoldStopSignals() {
  // Blocked, not ignored: a blocked signal stays pending for the sigwait of a TStopSignals.
  const sigset_t set = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct TStopSignals::Impl {
  std::function<void()> onFirst;
  sigset_t stopSignals{};
  sigset_t previousMask{};
  std::atomic<bool> closing{false};
  std::atomic<bool> dropping{false};
  std::thread waiter;

  void Wait() {
    int seen = 0;
    for (;;) {
      int signal = 0;
      if (sigwait(&stopSignals, &signal) != 0) continue;
      if (closing) return;
      if (dropping) continue;
      if (++seen == 1) {
        if (onFirst) onFirst();
      } else {
        std::_Exit(kSecondSignalStatus);
      }
    }
  }
};

TStopSignals::TStopSignals(std::function<void()> onFirst) : FImpl(std::make_unique<Impl>()) {
  FImpl->onFirst = std::move(onFirst);
  FImpl->stopSignals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &FImpl->stopSignals, &FImpl->previousMask);
  FImpl->waiter = std::thread([impl = FImpl.get()] { impl->Wait(); });
}

void TStopSignals::DropFromNow() noexcept {
  FImpl->dropping = true;
}

TStopSignals::~TStopSignals() {
  FImpl->closing = true;
  pthread_kill(FImpl->waiter.native_handle(), SIGINT);
  FImpl->waiter.join();
  // A signal that came meanwhile stays pending for the process; drop it before the mask goes back
  // so it cannot end the program now that the pass is over.
  struct timespec zero {};
  while (sigtimedwait(&FImpl->stopSignals, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &FImpl->previousMask, nullptr);
}

}  // namespace vornak
