// The log view's lines without drawing: each line's text and colour, at most 500 of them, the
// newest last. AddLine drops the oldest when full; ReplaceLine takes an index past the end as the
// last line and ignores a negative one. A face's log widget keeps one of these (with whatever
// it caches per line for drawing, as `Extra`) and paints from it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace vornak::form {

template <typename Extra>
class TLogLines {
 public:
  static constexpr std::size_t kMaxLines = 500;

  struct TLine {
    std::uint32_t colour = 0;  // 0xRRGGBB
    std::string text;          // the pass's 8-bit text, as given
    Extra extra{};             // the face's own, reset whenever the line changes
  };

  // Returns true when the oldest line was dropped to make room.
  bool AddLine(std::uint32_t colour, std::string text) {
    const bool dropped = lines_.size() >= kMaxLines;
    if (dropped) lines_.pop_front();
    lines_.push_back(TLine{colour, std::move(text), Extra{}});
    return dropped;
  }

  // Returns the index of the line replaced, or -1 when nothing was.
  int ReplaceLine(int index, std::uint32_t colour, std::string text) {
    if (index < 0 || lines_.empty()) return -1;
    const std::size_t at =
        std::min<std::size_t>(static_cast<std::size_t>(index), lines_.size() - 1);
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
