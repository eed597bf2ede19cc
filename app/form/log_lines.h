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
    const bool dropped = lines_.size() >= kMaxLines;
    if (dropped) {
      dropping(lines_.front());
      lines_.pop_front();
    }
    lines_.push_back(TLine{colour, std::move(text), Extra{}});
    return dropped;
  }

  // Returns the index of the line replaced, or -1 when nothing was.
  int ReplaceLine(int index, std::uint32_t colour, std::string text) {
    return ReplaceLine(index, colour, std::move(text), [](const TLine&) {});
  }
  // The same; `replacing` is called with the line just before it is replaced.
  template <typename Replacing>
  int ReplaceLine(int index, std::uint32_t colour, std::string text, Replacing&& replacing) {
    if (index < 0 || lines_.empty()) return -1;
    const std::size_t at =
        std::min<std::size_t>(static_cast<std::size_t>(index), lines_.size() - 1);
    replacing(lines_[at]);
    lines_[at] = TLine{colour, std::move(text), Extra{}};
    return static_cast<int>(at);
  }

  int Count() const { return static_cast<int>(lines_.size()); }
  const TLine& operator[](int index) const { return lines_[static_cast<std::size_t>(index)]; }
  TLine& operator[](int index) { return lines_[static_cast<std::size_t>(index)]; }
  auto begin() { return lines_.begin(); }
  auto end() { return lines_.end(); }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

 private:
  std::deque<TLine> lines_;
};

}  // namespace vornak::form
