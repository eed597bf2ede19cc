// Ctrl+C and the requests to end (SIGTERM, and SIGHUP when the terminal or the session goes away)
// for the console front end and the window. The signal is taken by a thread of its own that waits
// for it (sigwait), never acted on inside a signal handler: the first one asks for a stop (the
// console) or a close (the window), a second one ends the program at once.
#pragma once

#include <functional>
#include <memory>

namespace vornak {

class TStopSignals {
 public:
  // Call before any other thread is made: SIGINT, SIGTERM and SIGHUP are blocked in the calling
  // thread and so in every thread made after it, and taken by the waiting thread instead. `onFirst`
  // runs on that thread for the first signal; a second signal ends the process with status 130.
  explicit TStopSignals(std::function<void()> onFirst);
  // Ends the waiting thread and unblocks the signals in the calling thread again.
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  static constexpr int kSecondSignalStatus = 130;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace vornak
