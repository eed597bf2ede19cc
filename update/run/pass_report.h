// What an update pass reports as it goes: the log's lines, the progress range and steps, the
// entry counter, the byte counter's events of transfers made ahead, a list that could not be
// had, and that automatic mode is over. The window, the console and the tests each take these
// and show them their own way.
//
// Every member is called on the thread that runs the pass. None waits for the UI thread: the
// receiver hands what it shows to its UI thread in the order the calls are made, and applies it
// there at its own pace.
#pragma once

#include <cstdint>
#include <string>

#include "update/run/body_sizes.h"
#include "update/run/log_colour.h"

namespace vornak {

class APassReport {
 public:
  virtual ~APassReport() = default;

  // The log. LineCount counts every line handed over so far, applied or not, so that
  // ReplaceLine(LineCount() - 1, ...) names the line the pass just added.
  virtual void AddLine(TColor colour, const std::string& text) = 0;
  virtual void ReplaceLine(int index, TColor colour, const std::string& text) = 0;
  virtual int LineCount() = 0;

  // The progress bar: maximum, then minimum, then position. ProgressPosition is the position the
  // receiver has counted from the range's position and the steps made since (PostIncProgress
  // calls it did not skip), whether or not its UI thread has shown them yet.
  virtual void SetProgressRange(int maximum, int minimum, int position) = 0;
  virtual int ProgressPosition() = 0;

  // FCounterText, then the two notifications: the counter shows FCounterText, the progress bar
  // steps by one. Once a stop has been requested the receiver skips them, neither shown nor
  // counted.
  virtual void SetCounterText(const std::string& text) = 0;
  virtual void PostIncLabel() = 0;
  virtual void PostIncProgress() = 0;

  // Automatic mode (FAutoUpdate) is over: the pass failed or was stopped, so the window neither
  // closes by itself nor starts the game.
  virtual void ClearAutoMode() = 0;

  // The list could not be fetched or does not load; `reason` says why in one line, with the
  // list's address. The pass has put the same reason in the log as its red line; the console
  // also prints this on standard error.
  virtual void ListFetchFailed(const std::string& reason) { static_cast<void>(reason); }

  // At an entry's turn, for a transfer made ahead: its body events (a start per body, then its
  // size as one piece of data), for the byte counter, as the pass's own transfers raise them
  // while they run.
  virtual void ReplayBodyEvents(const TBodySizes& bodies) { static_cast<void>(bodies); }

  // A body that continues bytes kept by an earlier transfer has begun: those bytes count as
  // arrived, as one piece of data, for the byte counter (which then shows how much of the file
  // is there, not only what this transfer brought).
  virtual void BodyKept(std::uint64_t bytes) { static_cast<void>(bytes); }
};

}  // namespace vornak
