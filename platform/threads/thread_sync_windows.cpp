#include <windows.h>

#include "platform/threads/thread_sync.h"

namespace vornak {

// The casts below rely on each system object fitting its void* field exactly.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {

// By reference, so the system works on the field itself, not a copy.
PSRWLOCK AsLock(void*& state) {
  return reinterpret_cast<PSRWLOCK>(&state);
}

}  // namespace

void TMutex::lock() noexcept {
  AcquireSRWLockExclusive(AsLock(FState));
}

void TMutex::unlock() noexcept {
  ReleaseSRWLockExclusive(AsLock(FState));
}

bool TMutex::try_lock() noexcept {
  return TryAcquireSRWLockExclusive(AsLock(FState)) != 0;
}

void TCondition::notify_one() noexcept {
  WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&FState));
}

void TCondition::notify_all() noexcept {
  WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&FState));
}

void TCondition::wait(std::unique_lock<TMutex>& lock) noexcept {
  // Flags of 0 mean the lock is held, and retaken, in exclusive mode.
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&FState),
                            AsLock(lock.mutex()->FState), INFINITE, 0);
}

void TCondition::WaitAtMost(std::unique_lock<TMutex>& lock, long long milliseconds) noexcept {
  // Below INFINITE, which would never end.
  const DWORD limit = milliseconds >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&FState),
                            AsLock(lock.mutex()->FState), limit, 0);
}

void PauseFor(std::chrono::milliseconds time) noexcept {
  const long long milliseconds = time.count() <= 0 ? 0 : time.count();
  Sleep(milliseconds >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(milliseconds));
}

}  // namespace vornak
