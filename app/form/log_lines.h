// The log view's lines without drawing: each line's text and colour, at most kLogMaxLines of them,
// the newest last. AddLine drops the oldest when full; ReplaceLine takes an index past the end as
// the last line and ignores a negative one. A face's log widget keeps one of these (with whatever
// it caches per line for drawing, as `Extra`) and paints from it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace vornak::form {

// The most lines a log holds, in every face.
inline constexpr int kLogMaxLines = 500;

// The number of lines a log holds once every line handed to it so far has been applied, counted
// where the lines are handed over, so that ReplaceLine(Get() - 1, ...) names the line just added,
// applied or not. Any thread.
class TLogLineCount {
 public:
  void Add() {
    int count = FCount.load(std::memory_order_relaxed);
    while (count < kLogMaxLines &&
           !FCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) {
    }
  }
  int Get() const { return FCount.load(std::memory_order_acquire); }

 private:
  std::atomic<int> FCount{0};
};

template <typename Extra>
class TLogLines {
 public:
  static constexpr std::size_t kMaxLines = kLogMaxLines;

  struct TLine {
    std::uint32_t colour = 0;  // 0xRRGGBB
    std::string text;          // the pass's 8-bit text, as given
    Extra extra{};             // the face's own, reset whenever the line changes
  };

  // Returns true when the oldest line was dropped to make room.
  bool AddLine(std::uint32_t colour, std::string text) {
    return AddLine(colour, std::move(text), [](const TLine&) {});
  }
  // The same; `dropping` is called with the oldest line just before it is dropped.
  template <typename Dropping>
  bool AddLine(std::uint32_t colour, std::string text, Dropping&& dropping) {
    const bool dropped = FLines.size() >= kMaxLines;
    if (dropped) {
      dropping(FLines.front());
      FLines.pop_front();
    }
    FLines.push_back(TLine{colour, std::move(text), Extra{}});
    return dropped;
  }

  // Returns the index of the line replaced, or -1 when nothing was.
  int ReplaceLine(int index, std::uint32_t colour, std::string text) {
    return ReplaceLine(index, colour, std::move(text), [](const TLine&) {});
  }
  // The same; `replacing` is called with the line just before it is replaced.
  template <typename Replacing>
  int ReplaceLine(int index, std::uint32_t colour, std::string text, Replacing&& replacing) {
    if (index < 0 || FLines.empty()) return -1;
    const std::size_t at =
        std::min<std::size_t>(static_cast<std::size_t>(index), FLines.size() - 1);
    replacing(FLines[at]);
    FLines[at] = TLine{colour, std::move(text), Extra{}};
    return static_cast<int>(at);
  }

  int Count() const { return static_cast<int>(FLines.size()); }
  const TLine& operator[](int index) const { return FLines[static_cast<std::size_t>(index)]; }
  TLine& operator[](int index) { return FLines[static_cast<std::size_t>(index)]; }
  auto begin() { return FLines.begin(); }
  auto end() { return FLines.end(); }
  auto begin() const { return FLines.begin(); }
  auto end() const { return FLines.end(); }

 private:
  std::deque<TLine> FLines;
};

}  // namespace vornak::form
