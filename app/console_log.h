// The console's log: each line of the pass on standard output, as it becomes final. The pass
// appends a download line and then replaces it with its outcome, so a line is printed once it
// can no longer change: when the next line arrives or the log is flushed. On a terminal the
// newest line shows at once and is rewritten in place when it changes.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "app/form/log_lines.h"
#include "app/options.h"
#include "update/run/log_colour.h"

namespace vornak {

// The basic ANSI colour (30-37, 90-97) nearest to a log colour, by the classic palette, so
// that the terminal's own palette, made for its background, shows it; 0 for a colour nearest to
// black, which is shown in the terminal's default foreground colour instead (black lines would
// vanish on a dark terminal).
int AnsiColourCode(TColor colour);

// The text in its log colour: ESC[<code>m text ESC[0m, or the text alone when the colour is the
// terminal's default foreground. Never 24-bit sequences: the log's colours are chosen for a white
// background, the terminal's palette for its own.
std::string ColouredText(TColor colour, const std::string& text);

// Whether the console's log is coloured. `terminal`: standard output is a terminal (on Windows a
// console that obeys escape sequences). `canShowEscapes`: false only for a Windows console in
// which escape sequences cannot be switched on, which would print them as text. `noColor` and
// `term`: NO_COLOR and TERM, or null when unset. "always" colours pipes and files too; "auto"
// colours a terminal unless NO_COLOR is set or TERM is "dumb".
bool UseColour(TColorMode mode, bool terminal, bool canShowEscapes, const char* noColor,
               const char* term);

// Whether the newest line is shown at once and redrawn in place (carriage return and the erase
// sequence): on a terminal, unless TERM says it is a dumb one.
bool RedrawsLines(bool terminal, const char* term);

// The text with every control character shown as "?": the C0 controls, DEL, and the C1
// controls in their UTF-8 form (C2 80 to C2 9F). Log lines carry file names from the server's
// list, and a terminal would obey an escape sequence or a line break in one (clear the screen,
// retitle the window, print a line of the server's choosing). Other bytes stay as they are. On
// Windows the text is in the ANSI code page, where only the C0 controls and DEL are controls.
std::string PrintableText(const std::string& text);

// The longest start of `text` (printable text, see above) that a terminal shows within
// `columns` columns, cut only between characters: each ASCII byte takes one column; in UTF-8
// each other character is counted as two (Hangul and CJK take two, so a line is never
// underestimated); in an ANSI code page each byte outside ASCII takes one (a double-byte
// character's two bytes, two columns), and the text is cut there only after a byte in ASCII's
// range, which ends a character, never inside a double-byte one.
std::string_view FittingStart(std::string_view text, int columns);

class TConsoleLog {
 public:
  // UI thread only. `colour` wraps lines in their colour; `terminal` shows the newest line while
  // it may still change; `lineEnd` ends each line. `columns` tells the terminal's width now (0
  // when unknown): a line that may still change is shown only as far as it fits in one row,
  // since the carriage return that redraws it goes back only to the start of the row it ends in
  // (a wrapped line would leave its earlier rows behind, the path shown twice); once final, it
  // is printed in full.
  TConsoleLog(std::FILE* out, bool colour, bool terminal, std::string_view lineEnd = "\n",
              std::function<int()> columns = {});

  // The log view's operations, with its limit of form::kLogMaxLines lines for the index arithmetic:
  // an index past the end means the last line, a negative one does nothing. Lines before the last
  // are already printed and stay as they are.
  void AddLine(TColor colour, const std::string& text);
  void ReplaceLine(int index, TColor colour, const std::string& text);
  int LineCount() const { return FCount.Get(); }
  // Prints the last line for good.
  void Flush();

  static constexpr int kMaxLines = form::kLogMaxLines;

 private:
  std::string Render(TColor colour, const std::string& text) const;
  void Show();

  std::FILE* FOut;
  bool FColour;
  bool FTerminal;
  std::string FLineEnd;
  std::function<int()> FColumns;
  form::TLogLineCount FCount;
  bool FShownWhole = true;  // the pending line is on the terminal in full
  bool FHavePending = false;
  TColor FPendingColour = 0;
  std::string FPendingText;
};

}  // namespace vornak
