#include "app/console_log.h"

namespace vornak {

std::string ColouredText(TColor colour, const std::string& text) {
  return "\x1b[38;2;" + std::to_string((colour >> 16) & 0xFF) + ";" +
         std::to_string((colour >> 8) & 0xFF) + ";" + std::to_string(colour & 0xFF) + "m" + text +
         "\x1b[0m";
}

std::string PrintableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
#ifndef _WIN32
      // UTF-8 is the system's text here. On Windows the text is in the ANSI code page, where
      // C2 80-9F is no control (in code page 949 it is a Hangul syllable) and stays as it is.
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '?';
      ++i;
#endif
    } else {
      out += text[i];
    }
  }
  return out;
}

TConsoleLog::TConsoleLog(std::FILE* out, bool colour, bool terminal, std::string_view lineEnd)
    : FOut(out), FColour(colour), FTerminal(terminal), FLineEnd(lineEnd) {}

std::string TConsoleLog::Render(TColor colour, const std::string& text) const {
  return FColour ? ColouredText(colour, PrintableText(text)) : PrintableText(text);
}

void TConsoleLog::Show() {
  // The newest line, drawn over what the terminal shows of it so far.
  const std::string line = "\r\x1b[K" + Render(FPendingColour, FPendingText);
  std::fwrite(line.data(), 1, line.size(), FOut);
  std::fflush(FOut);
}

void TConsoleLog::AddLine(TColor colour, const std::string& text) {
  Flush();
  if (FCount < kMaxLines) ++FCount;
  FHavePending = true;
  FPendingColour = colour;
  FPendingText = text;
  if (FTerminal) Show();
}

void TConsoleLog::ReplaceLine(int index, TColor colour, const std::string& text) {
  if (index < 0 || !FHavePending || index < FCount - 1) return;
  FPendingColour = colour;
  FPendingText = text;
  if (FTerminal) Show();
}

void TConsoleLog::Flush() {
  if (!FHavePending) return;
  FHavePending = false;
  const std::string line = FTerminal ? FLineEnd : Render(FPendingColour, FPendingText) + FLineEnd;
  std::fwrite(line.data(), 1, line.size(), FOut);
  std::fflush(FOut);
}

}  // namespace vornak
