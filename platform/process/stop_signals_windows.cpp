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

TStopSignals::TStopSignals(std::function<void()> onFirst) : FImpl(std::make_unique<Impl>()) {
  FImpl->stop.onFirst = std::move(onFirst);
  {
    std::lock_guard guard(Registry().lock);
    Registry().active = &FImpl->stop;
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TStopSignals::~TStopSignals() {
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  TConsoleStopRegistry& registry = Registry();
  std::unique_lock guard(registry.lock);
  if (registry.active == &FImpl->stop) registry.active = nullptr;
  registry.idle.wait(guard, [this] { return FImpl->stop.inHandler == 0; });
}

}  // namespace vornak
