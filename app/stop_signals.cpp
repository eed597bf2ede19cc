#include "app/stop_signals.h"

#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <condition_variable>
#include <mutex>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace vornak {

#ifdef _WIN32

namespace {

// Windows calls a console control handler on a thread of its own, so the handler may act. The
// handler marks itself busy under the registry lock before it touches the stop object, and the
// destructor waits until no handler is busy, so a Ctrl+C that races with the end of the pass
// never reaches a freed object.
struct TConsoleStop {
  std::function<void()> onFirst;
  std::atomic<int> seen{0};
  int inHandler = 0;  // guarded by the registry lock
};

struct TConsoleStopRegistry {
  std::mutex lock;
  std::condition_variable idle;
  TConsoleStop* active = nullptr;  // guarded by lock
};

TConsoleStopRegistry& Registry() {
  static TConsoleStopRegistry registry;
  return registry;
}

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  TConsoleStopRegistry& registry = Registry();
  TConsoleStop* stop = nullptr;
  {
    std::lock_guard guard(registry.lock);
    stop = registry.active;
    if (stop == nullptr) return FALSE;
    ++stop->inHandler;
  }
  if (stop->seen.fetch_add(1) == 0) {
    if (stop->onFirst) stop->onFirst();
  } else {
    ExitProcess(TStopSignals::kSecondSignalStatus);
  }
  {
    std::lock_guard guard(registry.lock);
    --stop->inHandler;
  }
  registry.idle.notify_all();
  return TRUE;
}

}  // namespace

struct TStopSignals::Impl {
  TConsoleStop stop;
};

TStopSignals::TStopSignals(std::function<void()> onFirst) : impl_(std::make_unique<Impl>()) {
  impl_->stop.onFirst = std::move(onFirst);
  {
    std::lock_guard guard(Registry().lock);
    Registry().active = &impl_->stop;
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TStopSignals::~TStopSignals() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  TConsoleStopRegistry& registry = Registry();
  std::unique_lock guard(registry.lock);
  if (registry.active == &impl_->stop) registry.active = nullptr;
  registry.idle.wait(guard, [this] { return impl_->stop.inHandler == 0; });
}

#else

struct TStopSignals::Impl {
  std::function<void()> onFirst;
  sigset_t stopSignals{};
  sigset_t previousMask{};
  std::atomic<bool> closing{false};
  std::thread waiter;

  void Wait() {
    int seen = 0;
    for (;;) {
      int signal = 0;
      if (sigwait(&stopSignals, &signal) != 0) continue;
      if (closing) return;
      if (++seen == 1) {
        if (onFirst) onFirst();
      } else {
        std::_Exit(kSecondSignalStatus);
      }
    }
  }
};

TStopSignals::TStopSignals(std::function<void()> onFirst) : impl_(std::make_unique<Impl>()) {
  impl_->onFirst = std::move(onFirst);
  sigemptyset(&impl_->stopSignals);
  sigaddset(&impl_->stopSignals, SIGINT);
  sigaddset(&impl_->stopSignals, SIGTERM);
  // The terminal or the session going away: a stop too, so that what the user chose is stored.
  sigaddset(&impl_->stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &impl_->stopSignals, &impl_->previousMask);
  impl_->waiter = std::thread([impl = impl_.get()] { impl->Wait(); });
}

TStopSignals::~TStopSignals() {
  impl_->closing = true;
  pthread_kill(impl_->waiter.native_handle(), SIGINT);
  impl_->waiter.join();
  // A signal that came meanwhile stays pending for the process; drop it before unblocking so it
  // cannot end the program now that the pass is over.
  struct timespec zero {};
  while (sigtimedwait(&impl_->stopSignals, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &impl_->previousMask, nullptr);
}

#endif

}  // namespace vornak
