#include "app/console_log.h"

#include <string_view>
#include <utility>

#include "platform/text/system_text.h"

namespace vornak {

namespace {

struct TAnsiColour {
  int code;
  int red, green, blue;
};

// The sixteen basic colours as the classic (VGA) palette draws them, which most terminals' own
// palettes follow in hue: each log colour then keeps its own hue (the notice green bright green,
// olive the dark yellow, blue and red themselves).
constexpr TAnsiColour kAnsiPalette[] = {
    {30, 0, 0, 0},     {31, 170, 0, 0},    {32, 0, 170, 0},    {33, 170, 85, 0},
    {34, 0, 0, 170},   {35, 170, 0, 170},  {36, 0, 170, 170},  {37, 170, 170, 170},
    {90, 85, 85, 85},  {91, 255, 85, 85},  {92, 85, 255, 85},  {93, 255, 255, 85},
    {94, 85, 85, 255}, {95, 255, 85, 255}, {96, 85, 255, 255}, {97, 255, 255, 255},
};

bool IsDumb(const char* term) {
  return term != nullptr && std::string_view(term) == "dumb";
}

}  // namespace

int AnsiColourCode(TColor colour) {
  const int red = static_cast<int>((colour >> 16) & 0xFF);
  const int green = static_cast<int>((colour >> 8) & 0xFF);
  const int blue = static_cast<int>(colour & 0xFF);
  const TAnsiColour* nearest = &kAnsiPalette[0];
  int best = -1;
  for (const TAnsiColour& candidate : kAnsiPalette) {
    const int dr = red - candidate.red;
    const int dg = green - candidate.green;
    const int db = blue - candidate.blue;
    const int distance = dr * dr + dg * dg + db * db;
    if (best < 0 || distance < best) {
      best = distance;
      nearest = &candidate;
    }
  }
  return nearest->code == 30 ? 0 : nearest->code;
}

std::string ColouredText(TColor colour, const std::string& text) {
  const int code = AnsiColourCode(colour);
  if (code == 0) return text;
  return "\x1b[" + std::to_string(code) + "m" + text + "\x1b[0m";
}

bool UseColour(TColorMode mode, bool terminal, bool canShowEscapes, const char* noColor,
               const char* term) {
  if (!canShowEscapes) return false;
  switch (mode) {
    case TColorMode::Always:
      return true;
    case TColorMode::Never:
      return false;
    case TColorMode::Auto:
      break;
  }
  return terminal && (noColor == nullptr || noColor[0] == '\0') && !IsDumb(term);
}

bool RedrawsLines(bool terminal, const char* term) {
  return terminal && !IsDumb(term);
}

std::string PrintableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
      // A C1 control in UTF-8; in an ANSI code page the same bytes are text and stay.
    } else if (kSystemTextIsUtf8 && byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '?';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view FittingStart(std::string_view text, int columns) {
  // The longest start so far that ends between two characters, and the columns taken so far.
  std::size_t fitting = 0;
  int used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // In an ANSI code page a byte in ASCII's range ends a character, alone or as the trail byte
    // of a double-byte one (lead bytes lie above it); a byte above may be a lead or a trail.
    const bool between = kSystemTextIsUtf8
                             ? (byte & 0xC0) != 0x80
                             : i == 0 || static_cast<unsigned char>(text[i - 1]) < 0x80;
    if (between) fitting = i;
    if (byte < 0x80 || !kSystemTextIsUtf8) {
      used += 1;
    } else if ((byte & 0xC0) != 0x80) {
      used += 2;
    }
    if (used > columns) return text.substr(0, fitting);
  }
  return text;
}

TConsoleLog::TConsoleLog(std::FILE* out, bool colour, bool terminal, std::string_view lineEnd,
                         std::function<int()> columns)
    : FOut(out),
      FColour(colour),
      FTerminal(terminal),
      FLineEnd(lineEnd),
      FColumns(std::move(columns)) {}

std::string TConsoleLog::Render(TColor colour, const std::string& text) const {
  return FColour ? ColouredText(colour, PrintableText(text)) : PrintableText(text);
}

void TConsoleLog::Show() {
  // The newest line, drawn over what the terminal shows of it so far, within one row: the last
  // column is left free too, as a terminal wraps when a character is written past it.
  const std::string text = PrintableText(FPendingText);
  const int columns = FColumns ? FColumns() : 0;
  const std::string shown(columns > 1 ? FittingStart(text, columns - 1) : text);
  FShownWhole = shown.size() == text.size();
  const std::string line = "\r\x1b[K" + (FColour ? ColouredText(FPendingColour, shown) : shown);
  std::fwrite(line.data(), 1, line.size(), FOut);
  std::fflush(FOut);
}

void TConsoleLog::AddLine(TColor colour, const std::string& text) {
  Flush();
  FCount.Add();
  FHavePending = true;
  FPendingColour = colour;
  FPendingText = text;
  if (FTerminal) Show();
}

void TConsoleLog::ReplaceLine(int index, TColor colour, const std::string& text) {
  if (index < 0 || !FHavePending || index < FCount.Get() - 1) return;
  FPendingColour = colour;
  FPendingText = text;
  if (FTerminal) Show();
}

void TConsoleLog::Flush() {
  if (!FHavePending) return;
  FHavePending = false;
  // On a terminal the line is there already, unless only its start fitted: then it is drawn
  // once more in full, free to wrap now that it stays as it is.
  std::string line = FLineEnd;
  if (!FTerminal) {
    line = Render(FPendingColour, FPendingText) + FLineEnd;
  } else if (!FShownWhole) {
    line = "\r\x1b[K" + Render(FPendingColour, FPendingText) + FLineEnd;
  }
  std::fwrite(line.data(), 1, line.size(), FOut);
  std::fflush(FOut);
}

}  // namespace vornak
