// The window's fonts by name, with the system's choice standing in for a face that is not
// installed: "굴림" for the Korean text set (asked for with the Hangul character set, so a
// stand-in has Hangul glyphs), "MS Sans Serif" for the English one and the link label.
#pragma once

#include <windows.h>

namespace vornak::win32 {

// `height` as in LOGFONT (negative: character height in pixels). The caller owns the font.
HFONT CreateNamedFont(const wchar_t* face, int height, BYTE charset, bool underline = false);
// The window's font of a text set at `dpi`: "굴림" of height -12, or "MS Sans Serif" of 8 points.
HFONT CreateWindowFont(bool korean, int dpi);

}  // namespace vornak::win32
