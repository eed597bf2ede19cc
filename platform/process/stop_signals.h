// Ctrl+C and the requests to end (SIGTERM, and SIGHUP when the terminal or the session goes away)
// for the console front end and the window. The signal is taken by a thread of its own that waits
// for it (sigwait), never acted on inside a signal handler: the first one asks for a stop (the
// console) or a close (the window), a second one ends the program at once.
#pragma once

#include <functional>
#include <memory>

namespace vornak {

// The program's first step, before any other thread is made: from then until the process ends a
// stop signal (SIGINT, SIGTERM, SIGHUP; Ctrl+C and Ctrl+Break on Windows) never ends it by
// itself. One that comes before a TStopSignals exists waits for it and is its first signal; one
// that comes after the last TStopSignals is gone is dropped, and the exit status stays the one
// the program gives. (On POSIX systems the signals stay blocked in every thread; a launched game
// gets a clean mask, platform/process/game_launch_posix.cpp.)
void HoldStopSignals();

class TStopSignals {
 public:
  // Call before any other thread is made: SIGINT, SIGTERM and SIGHUP are blocked in the calling
  // thread and so in every thread made after it, and taken by the waiting thread instead. `onFirst`
  // runs on that thread for the first signal (one held since HoldStopSignals included); a second
  // signal ends the process with status 130.
  explicit TStopSignals(std::function<void()> onFirst);
  // Ends the waiting thread, drops the signals that came meanwhile and gives the calling thread
  // back the mask it had (the stop signals stay blocked after HoldStopSignals).
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // Any thread: every signal from now on is dropped, a second one too. For the time after the
  // work the signals were to stop, when only the program's own end is left and the exit status is
  // already decided.
  void DropFromNow() noexcept;

  static constexpr int kSecondSignalStatus = 130;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace vornak
