#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/fs/wide_path_windows.h"
#include "platform/instance/folder_lock.h"

namespace vornak::instance {
namespace {

// A handle closed with its owner.
class THandle {
 public:
  explicit THandle(HANDLE handle = nullptr) { Reset(handle); }
  ~THandle() { Reset(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return FHandle; }
  HANDLE Release() {
    HANDLE handle = FHandle;
    FHandle = nullptr;
    return handle;
  }
  void Reset(HANDLE handle = nullptr) {
    if (FHandle != nullptr) CloseHandle(FHandle);
    FHandle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }

 private:
  HANDLE FHandle = nullptr;
};

// The folder's identity, which every path to it shares (letter case, short names, links): its
// volume's serial number and its file index. Empty when the folder cannot be opened.
std::wstring FolderIdentity(const std::string& folder) {
  THandle opened(CreateFileW(fs::WidePath(folder).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (opened.Get() == nullptr || !GetFileInformationByHandle(opened.Get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {};
  }
  return std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
         std::to_wstring((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
                         info.nFileIndexLow);
}

}  // namespace

struct TFolderLock::TState {
  std::wstring identity;
  THandle mutex;  // exists as long as its holder's handle: the lock
  THandle wake;   // the named wake event
  THandle stop;   // ends the listening thread
  std::thread listening;
};

TFolderLock::TFolderLock() : FState(std::make_unique<TState>()) {}

TFolderLock::~TFolderLock() {
  if (FState->listening.joinable()) {
    SetEvent(FState->stop.Get());
    FState->listening.join();
  }
  // Closing the mutex's last handle ends it, and with it the lock.
}

TLockResult TFolderLock::Take(const std::string& folder) {
  const std::wstring identity = FolderIdentity(folder);
  if (identity.empty()) return TLockResult::Unavailable;
  // The name exists while a holder keeps its handle: one made by this call is the lock, one that
  // was there is another updater's. (Its ownership is not used: the system ends the object with
  // its last handle, a crashed holder's too.)
  THandle mutex(CreateMutexW(nullptr, FALSE, (L"Local\\VornakUpdater-" + identity).c_str()));
  if (mutex.Get() == nullptr) {
    return GetLastError() == ERROR_ACCESS_DENIED ? TLockResult::HeldElsewhere
                                                 : TLockResult::Unavailable;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) return TLockResult::HeldElsewhere;
  FState->identity = identity;
  FState->mutex.Reset(mutex.Release());
  return TLockResult::Taken;
}

bool TFolderLock::ListenForWakes(std::function<void()> onWake) {
  if (FState->mutex.Get() == nullptr || FState->listening.joinable()) return false;
  THandle wake(CreateEventW(nullptr, FALSE, FALSE,
                            (L"Local\\VornakUpdaterWake-" + FState->identity).c_str()));
  THandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (wake.Get() == nullptr || stop.Get() == nullptr) return false;
  FState->wake.Reset(wake.Release());
  FState->stop.Reset(stop.Release());
  const HANDLE handles[2] = {FState->stop.Get(), FState->wake.Get()};
  FState->listening = std::thread([handles, onWake = std::move(onWake)] {
    for (;;) {
      const DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0 + 1) return;
      onWake();
    }
  });
  return true;
}

bool WakeHolder(const std::string& folder, std::chrono::milliseconds limit) {
  const std::wstring identity = FolderIdentity(folder);
  if (identity.empty()) return false;
  const std::wstring name = L"Local\\VornakUpdaterWake-" + identity;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The holder may have taken the lock a moment ago and not be listening yet: asked again until
  // the limit.
  for (;;) {
    THandle wake(OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
    if (wake.Get() != nullptr) {
      // The system gives the foreground only to the program the user last worked with, which is
      // this one: it lets the holder take it, to bring itself forward. (The holder's process id
      // is not known here; the right lapses with the user's next input.)
      AllowSetForegroundWindow(ASFW_ANY);
      return SetEvent(wake.Get()) != FALSE;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace vornak::instance
