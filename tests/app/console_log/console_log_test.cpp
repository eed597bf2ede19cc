// The console log shows log lines on a terminal or in a pipe: control characters in a line (file
// names come from the server's list) must reach neither as they are.
#include "app/console_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vornak {
namespace {

struct Case {
  std::string_view name;
  std::string_view input;
  std::string_view expected;
};

TEST(PrintableText, ControlCharactersBecomeQuestionMarks) {
  using namespace std::string_view_literals;
  const Case kCases[] = {
      {"plain text unchanged", "images/maps/old town.png - Updated",
       "images/maps/old town.png - Updated"},
      {"escape sequence", "a\x1b[2Jb", "a?[2Jb"},
      {"window title (OSC ... BEL)", "\x1b]0;PWNED\x07.png", "?]0;PWNED?.png"},
      {"line feed cannot start a forged line", "x\nDone.", "x?Done."},
      {"carriage return cannot overwrite the line", "x\rDone.", "x?Done."},
      {"tab, NUL and DEL", "\t\0\x7f"sv, "???"},
#ifdef _WIN32
      // The ANSI code page: in code page 949 these are Hangul syllables, no controls.
      {"C2 9B stays",
       "a\xc2\x9b"
       "2Jb",
       "a\xc2\x9b"
       "2Jb"},
      {"C2 9F stays", "\xc2\x9f", "\xc2\x9f"},
#else
      {"C1 control in UTF-8 (CSI)",
       "a\xc2\x9b"
       "2Jb",
       "a?2Jb"},
      {"last C1 control", "\xc2\x9f", "?"},
#endif
      {"Latin-1 letters after C1 stay", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      {"Korean stays, continuation bytes 0x80-0x9F included", "\xed\x95\x9c\xea\xb8\x80.png",
       "\xed\x95\x9c\xea\xb8\x80.png"},
      {"lone lead byte at the end", "x\xc2", "x\xc2"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PrintableText(std::string(c.input)), c.expected) << c.name;
  }
}

// What the log writes to its stream for the given lines.
std::string Printed(bool colour, bool terminal, const std::string& first,
                    const std::string& replacement, std::string_view lineEnd = "\n",
                    int columns = 0) {
#ifdef _WIN32
  // No memory streams: a temporary file (binary, so line ends stay as written).
  std::FILE* stream = std::tmpfile();
  if (stream == nullptr) return "tmpfile failed";
#else
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
#endif
  {
    TConsoleLog log(stream, colour, terminal, lineEnd, [columns] { return columns; });
    log.AddLine(clBlue, first);
    log.ReplaceLine(0, clRed, replacement);
    log.Flush();
  }
#ifdef _WIN32
  std::string text;
  std::rewind(stream);
  for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
    text += static_cast<char>(c);
  }
  std::fclose(stream);
#else
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
#endif
  return text;
}

TEST(TConsoleLog, PrintsControlCharactersOfALineAsQuestionMarks) {
  const std::string path = "/addon/images/a\x1b]0;x\x07\nDone.png";
  EXPECT_EQ(Printed(false, false, path, path + " - Not Found"),
            "/addon/images/a?]0;x??Done.png - Not Found\n");
  // In colour, the log's own sequences stay and only the text is cleaned.
  EXPECT_EQ(Printed(true, false, path, path + " - Not Found"),
            "\x1b[31m/addon/images/a?]0;x??Done.png - Not Found\x1b[0m\n");
  // On a terminal the line is drawn and redrawn in place, cleaned each time.
  EXPECT_EQ(Printed(false, true, path, path + " - Updated"),
            "\r\x1b[K/addon/images/a?]0;x??Done.png\r\x1b[K/addon/images/a?]0;x??Done.png"
            " - Updated\n");
}

TEST(ColouredText, EachLogColourTakesTheNearestBasicColourAndBlackTheTerminalsOwn) {
  struct TColourCase {
    std::string_view name;
    TColor colour;
    std::string_view expected;
  };
  const TColourCase kCases[] = {
      {"notice green: bright green", clNoticeGreen, "\x1b[92mx\x1b[0m"},
      {"olive: yellow", clOlive, "\x1b[33mx\x1b[0m"},
      {"blue: blue", clBlue, "\x1b[34mx\x1b[0m"},
      {"red: red", clRed, "\x1b[31mx\x1b[0m"},
      {"black: the terminal's default foreground, no sequence", clBlack, "x"},
      {"near black: the same", 0x101010, "x"},
      {"dark grey: bright black", 0x555555, "\x1b[90mx\x1b[0m"},
      {"white: bright white", 0xFFFFFF, "\x1b[97mx\x1b[0m"},
  };
  for (const TColourCase& c : kCases) {
    EXPECT_EQ(ColouredText(c.colour, "x"), c.expected) << c.name;
  }
}

TEST(UseColour, ByModeTerminalAndEnvironment) {
  struct TModeCase {
    std::string_view name;
    TColorMode mode;
    bool terminal;
    bool canShowEscapes;
    const char* noColor;
    const char* term;
    bool coloured;
  };
  using M = TColorMode;
  const TModeCase kCases[] = {
      {"auto on a terminal", M::Auto, true, true, nullptr, "xterm-256color", true},
      {"auto on a terminal without TERM", M::Auto, true, true, nullptr, nullptr, true},
      {"auto into a pipe", M::Auto, false, true, nullptr, "xterm", false},
      {"auto on a dumb terminal", M::Auto, true, true, nullptr, "dumb", false},
      {"auto with NO_COLOR", M::Auto, true, true, "1", "xterm", false},
      {"auto with an empty NO_COLOR", M::Auto, true, true, "", "xterm", true},
      {"always into a pipe", M::Always, false, true, nullptr, nullptr, true},
      {"always on a dumb terminal", M::Always, true, true, "1", "dumb", true},
      {"never on a terminal", M::Never, true, true, nullptr, "xterm", false},
      {"always on a console that cannot show escapes", M::Always, false, false, nullptr, nullptr,
       false},
      {"auto on a console that cannot show escapes", M::Auto, false, false, nullptr, nullptr,
       false},
  };
  for (const TModeCase& c : kCases) {
    EXPECT_EQ(UseColour(c.mode, c.terminal, c.canShowEscapes, c.noColor, c.term), c.coloured)
        << c.name;
  }
  EXPECT_TRUE(RedrawsLines(true, "xterm"));
  EXPECT_TRUE(RedrawsLines(true, nullptr));
  EXPECT_FALSE(RedrawsLines(true, "dumb"));
  EXPECT_FALSE(RedrawsLines(false, "xterm"));
}

TEST(TConsoleLog, EndsLinesAsTold) {
  // The Windows console front end writes a file or a pipe in binary mode, with CR LF of its own.
  EXPECT_EQ(Printed(false, false, "a.png", "a.png - Matched", "\r\n"), "a.png - Matched\r\n");
  EXPECT_EQ(Printed(false, true, "a.png", "a.png - Matched", "\r\n"),
            "\r\x1b[Ka.png\r\x1b[Ka.png - Matched\r\n");
}

TEST(FittingStart, CutsBetweenCharactersWithinTheColumns) {
  struct FitCase {
    std::string_view name;
    std::string_view text;
    int columns;
    std::string_view expected;
  };
  const FitCase kCases[] = {
      {"short text whole", "a.png", 10, "a.png"},
      {"exactly the columns", "abcde", 5, "abcde"},
      {"one column too many", "abcdef", 5, "abcde"},
      {"no column", "abc", 0, ""},
      {"empty text", "", 3, ""},
#ifdef _WIN32
      // Code page 949: "지도" is two double-byte characters, the second's trail byte in ASCII's
      // range (B5 B5 is "도"; C1 F6 "지"; 81 41 a character whose trail byte is "A").
      {"double-byte characters: a byte a column",
       "ab\xc1\xf6\xb5\xb5"
       "cd",
       8,
       "ab\xc1\xf6\xb5\xb5"
       "cd"},
      {"never between a lead and a trail byte in ASCII's range",
       "x\x81"
       "Ab",
       2, "x"},
      {"never inside a double-byte character",
       "ab\xc1\xf6"
       "cd",
       3, "ab"},
      {"after a double-byte character once ASCII follows it",
       "ab\xc1\xf6"
       "cdef",
       5,
       "ab\xc1\xf6"
       "c"},
      {"after a trail byte in ASCII's range",
       "\x81"
       "Abc",
       2,
       "\x81"
       "A"},
#else
      // UTF-8: each Hangul syllable is three bytes and counted as two columns.
      {"Hangul whole", "\xec\xa7\x80\xeb\x8f\x84.png", 8, "\xec\xa7\x80\xeb\x8f\x84.png"},
      {"Hangul cut after a whole syllable", "\xec\xa7\x80\xeb\x8f\x84.png", 3, "\xec\xa7\x80"},
      {"never inside a syllable", "a\xec\xa7\x80", 2, "a"},
      {"Latin letters count two as well", "caf\xc3\xa9.png", 4, "caf"},
#endif
  };
  for (const FitCase& c : kCases) {
    EXPECT_EQ(FittingStart(c.text, c.columns), c.expected) << c.name;
  }
}

TEST(TConsoleLog, ALineThatMayStillChangeIsShownWithinOneRow) {
  // 30 columns: the download line (36 characters) and its outcome (46) would wrap, and the
  // carriage return of the redraw would go back only to the start of the second row. Each draw
  // takes 29 columns at most; the final line is drawn once more in full.
  const std::string path = "/home/me/addon/images/maps/a.png";
  EXPECT_EQ(Printed(false, true, path, path + " - Updated", "\n", 30),
            "\r\x1b[K/home/me/addon/images/maps/a.\r\x1b[K/home/me/addon/images/maps/a."
            "\r\x1b[K/home/me/addon/images/maps/a.png - Updated\n");
  // Coloured, the sequences around the part shown.
  EXPECT_EQ(Printed(true, true, path, path + " - Updated", "\n", 30),
            "\r\x1b[K\x1b[34m/home/me/addon/images/maps/a.\x1b[0m"
            "\r\x1b[K\x1b[31m/home/me/addon/images/maps/a.\x1b[0m"
            "\r\x1b[K\x1b[31m/home/me/addon/images/maps/a.png - Updated\x1b[0m\n");
  // A line that fits is drawn once and only ended.
  EXPECT_EQ(Printed(false, true, "a.png", "a.png - Matched", "\n", 80),
            "\r\x1b[Ka.png\r\x1b[Ka.png - Matched\n");
  // An unknown width (0) or one without room leaves the lines whole, as before.
  for (const int columns : {0, 1}) {
    EXPECT_EQ(Printed(false, true, path, path + " - Updated", "\n", columns),
              "\r\x1b[K" + path + "\r\x1b[K" + path + " - Updated\n")
        << columns;
  }
  // Into a file or a pipe the width plays no part.
  EXPECT_EQ(Printed(false, false, path, path + " - Updated", "\n", 30), path + " - Updated\n");
}

}  // namespace
}  // namespace vornak
