// One updater per add-on folder. The updater that works on a folder holds the folder's lock for
// as long as it runs; a second start on the same folder finds the lock held and either asks the
// holder to bring its window to the front (the window faces) or refuses (the console). The lock
// is the system's own and goes with its process, so a crashed updater never leaves it behind, and
// no file is made for it in the add-on folder:
//
// - Linux: flock on the folder itself (an exclusive lock on an open directory), so every path to
//   the folder (links, bind mounts) meets the same lock. The wake channel is a local socket in the
//   abstract namespace named after the folder's device and inode; a peer of another user is not
//   listened to.
// - Windows: a named mutex of the session named after the folder's volume serial number and file
//   index, which every path to the folder shares; the wake is a named event of the same name's
//   family, and the second start lets the holder take the foreground.
//
// What this is not: a guard against two passes of one process (the worker allows one at a time)
// or a lock of the files the pass writes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vornak::instance {

enum class TLockResult {
  Taken,          // this process holds the folder's lock now
  HeldElsewhere,  // another updater holds it
  Unavailable,    // no lock can be had here (a missing folder, a file system without locks): the
                  // run goes ahead without
};

class TFolderLock {
 public:
  TFolderLock();
  // Stops listening for wakes (waits for the listening thread) and releases the lock.
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // Tries the lock of `folder` (with its trailing separator) once, without waiting. Nothing is
  // written.
  TLockResult Take(const std::string& folder);

  // After Take gave Taken: from now on each wake from a second start calls `onWake`, on a
  // thread of the lock's own (so it must only hand the work on, e.g. post it to the UI thread).
  // False when the channel cannot be opened; the lock holds anyway.
  bool ListenForWakes(std::function<void()> onWake);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// A second start: asks the updater that holds `folder`'s lock to bring its window to the front.
// True once the holder took the request; false when nobody listened within `limit` (a console
// pass holds the folder, or the holder is just starting or ending).
bool WakeHolder(const std::string& folder, std::chrono::milliseconds limit);

}  // namespace vornak::instance
