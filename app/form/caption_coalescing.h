// The rule for a caption that changes often (the window's counters, once per file of a pass)
// but is painted at most once per interval: the first change after a quiet spell is shown at
// once, and changes that follow within the interval are shown together, the latest one, when it
// ends. Without it every file would repaint the label, since each file's hand-over is a turn of
// the event loop of its own. A face gives it a way to show a text and a repeating timer of
// kCaptionIntervalMs, and calls Tick each time that timer fires.
//
// UI thread only.
#pragma once

#include <functional>
#include <utility>

namespace vornak::form {

// As often as the log repaints.
inline constexpr int kCaptionIntervalMs = 100;

template <typename Text>
class TCaptionCoalescing {
 public:
  using TShow = std::function<void(const Text&)>;
  // Starts (true) or stops (false) the face's repeating timer.
  using TRunTimer = std::function<void(bool)>;

  TCaptionCoalescing(TShow show, TRunTimer runTimer)
      : FShow(std::move(show)), FRunTimer(std::move(runTimer)) {}

  // The caption to show: at once, or when the current interval ends.
  void Set(const Text& text) {
    if (FTicking) {
      FLatest = text;
      FPending = true;
      return;
    }
    FShow(text);
    FPending = false;
    FTicking = true;
    FRunTimer(true);
  }

  // Shows the latest caption now, if it is not shown yet.
  void Flush() {
    if (!FPending) return;
    FPending = false;
    FShow(FLatest);
  }

  // The interval has ended: what came within it is shown, and the timer runs on so that the
  // next change waits for the next interval; after a quiet interval the timer stops.
  void Tick() {
    if (FPending) {
      Flush();
      return;
    }
    FRunTimer(false);
    FTicking = false;
  }

 private:
  TShow FShow;
  TRunTimer FRunTimer;
  Text FLatest{};
  bool FPending = false;
  bool FTicking = false;
};

}  // namespace vornak::form
