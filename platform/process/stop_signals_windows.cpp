#include "platform/process/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vornak {
namespace {

// Windows calls a console control handler on a thread of its own, so the handler may act. The
// handler marks itself busy under the registry lock before it touches the stop object, and the
// destructor waits until no handler is busy, so a Ctrl+C that races with the end of the pass
// never reaches a freed object. Once installed the handler stays: with no stop object it holds a
// Ctrl+C for the first one to come (as a blocked signal waits), or after one has been it drops
// the Ctrl+C, and either way the process goes on.
struct TConsoleStop {
  std::function<void()> onFirst;
  std::atomic<int> seen{0};
  std::atomic<bool> dropping{false};
  int inHandler = 0;  // guarded by the registry lock
};

struct TConsoleStopRegistry {
  std::mutex lock;
  std::condition_variable idle;
  // All guarded by lock.
  TConsoleStop* active = nullptr;
  bool hadStop = false;  // a stop object has been made
  bool held = false;     // a Ctrl+C came before any stop object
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
    if (stop == nullptr) {
      if (!registry.hadStop) registry.held = true;
      return TRUE;
    }
    ++stop->inHandler;
  }
  if (!stop->dropping) {
    if (stop->seen.fetch_add(1) == 0) {
      if (stop->onFirst) stop->onFirst();
    } else {
      ExitProcess(TStopSignals::kSecondSignalStatus);
    }
  }
  {
    std::lock_guard guard(registry.lock);
    --stop->inHandler;
  }
  registry.idle.notify_all();
  return TRUE;
}

// Outside the registry lock: the system may hold a lock of its own while it calls the handler.
void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(OnConsoleControl, TRUE); });
}

}  // namespace

void HoldStopSignals() {
  InstallOnce();
}

struct TStopSignals::Impl {
  TConsoleStop stop;
};

TStopSignals::TStopSignals(std::function<void()> onFirst) : FImpl(std::make_unique<Impl>()) {
  FImpl->stop.onFirst = std::move(onFirst);
  TConsoleStopRegistry& registry = Registry();
  bool held = false;
  {
    std::lock_guard guard(registry.lock);
    registry.active = &FImpl->stop;
    registry.hadStop = true;
    held = std::exchange(registry.held, false);
    if (held) FImpl->stop.seen.store(1);
  }
  InstallOnce();
  // A Ctrl+C that waited is this object's first, answered here as the handler would answer it
  // (a second one then ends the process). One whose stop cannot be asked for is dropped.
  if (held && FImpl->stop.onFirst) {
    try {
      FImpl->stop.onFirst();
    } catch (...) {
    }
  }
}

void TStopSignals::DropFromNow() noexcept {
  FImpl->stop.dropping = true;
}

TStopSignals::~TStopSignals() {
  TConsoleStopRegistry& registry = Registry();
  std::unique_lock guard(registry.lock);
  if (registry.active == &FImpl->stop) registry.active = nullptr;
  registry.idle.wait(guard, [this] { return FImpl->stop.inHandler == 0; });
}

}  // namespace vornak
