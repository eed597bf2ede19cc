// The add-on folder's lock: one holder at a time, the same lock by every path to the folder,
// nothing written into the folder, a lock that goes with its holder (released, or its process
// killed), and the wake reaching a listening holder only.
#include "platform/instance/folder_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "tests/support/scratch_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vornak::instance {
namespace {

using namespace std::chrono_literals;
using test::TScratchDir;

#ifdef _WIN32
constexpr const char* kSeparator = "\\";
#else
constexpr const char* kSeparator = "/";
#endif

std::string Folder(const TScratchDir& dir) {
  return dir.path() + kSeparator;
}

TEST(FolderLock, OneHolderAtATimeAndTheNextOnceItIsReleased) {
  TScratchDir dir;
  {
    TFolderLock first;
    ASSERT_EQ(first.Take(Folder(dir)), TLockResult::Taken);
    TFolderLock second;
    EXPECT_EQ(second.Take(Folder(dir)), TLockResult::HeldElsewhere);
    // Another folder has a lock of its own.
    TScratchDir other;
    TFolderLock elsewhere;
    EXPECT_EQ(elsewhere.Take(Folder(other)), TLockResult::Taken);
    // Nothing was made in the folder for it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  TFolderLock next;
  EXPECT_EQ(next.Take(Folder(dir)), TLockResult::Taken);
}

TEST(FolderLock, AMissingFolderLeavesTheRunWithoutALock) {
  TScratchDir dir;
  TFolderLock lock;
  EXPECT_EQ(lock.Take(Folder(dir) + "missing" + kSeparator), TLockResult::Unavailable);
  test::WriteBytes(dir / "file", "x");
  EXPECT_EQ(lock.Take(dir / "file" + kSeparator), TLockResult::Unavailable);
}

#ifndef _WIN32
TEST(FolderLock, EveryPathToTheFolderMeetsTheSameLock) {
  TScratchDir dir;
  TScratchDir links;
  std::filesystem::create_directory_symlink(dir.path(), links / "addon");
  TFolderLock first;
  ASSERT_EQ(first.Take(Folder(dir)), TLockResult::Taken);
  TFolderLock throughLink;
  EXPECT_EQ(throughLink.Take(links / "addon" + kSeparator), TLockResult::HeldElsewhere);
  TFolderLock dotted;
  EXPECT_EQ(dotted.Take(Folder(dir) + "." + kSeparator), TLockResult::HeldElsewhere);
  // The wake finds the holder by either path too.
  std::atomic<int> wakes{0};
  ASSERT_TRUE(first.ListenForWakes([&] { ++wakes; }));
  EXPECT_TRUE(WakeHolder(links / "addon" + kSeparator, 5s));
}

TEST(FolderLock, AKilledHolderLeavesNoLock) {
  TScratchDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TFolderLock lock;
    const char taken = lock.Take(Folder(dir)) == TLockResult::Taken ? 'y' : 'n';
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);
  ASSERT_EQ(taken, 'y');
  {
    TFolderLock whileHeld;
    EXPECT_EQ(whileHeld.Take(Folder(dir)), TLockResult::HeldElsewhere);
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  TFolderLock after;
  EXPECT_EQ(after.Take(Folder(dir)), TLockResult::Taken);
}
#endif

TEST(FolderLock, AWakeReachesTheListeningHolderOnly) {
  TScratchDir dir;
  // Nobody holds the folder.
  EXPECT_FALSE(WakeHolder(Folder(dir), 200ms));
  std::mutex lock;
  std::condition_variable changed;
  int wakes = 0;
  {
    TFolderLock holder;
    ASSERT_EQ(holder.Take(Folder(dir)), TLockResult::Taken);
    // A holder that does not listen (a console pass) is not woken.
    EXPECT_FALSE(WakeHolder(Folder(dir), 200ms));
    ASSERT_TRUE(holder.ListenForWakes([&] {
      std::lock_guard guard(lock);
      ++wakes;
      changed.notify_all();
    }));
    for (int expected = 1; expected <= 2; ++expected) {
      EXPECT_TRUE(WakeHolder(Folder(dir), 5s));
      std::unique_lock guard(lock);
      EXPECT_TRUE(changed.wait_for(guard, 10s, [&] { return wakes == expected; })) << expected;
    }
  }
  // Released: nobody to wake any more, and no wake arrived after the holder's end.
  EXPECT_FALSE(WakeHolder(Folder(dir), 200ms));
  std::lock_guard guard(lock);
  EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace vornak::instance
