// The fonts of the window's two text sets and of the link label. Each is asked for by its
// Windows name first; where that font is not installed the system's fallback takes over (on Linux
// a font with Korean glyphs, such as the Nanum fonts, draws the Korean texts).
#pragma once

#include <QFont>
#include <QString>

namespace vornak {

// UI thread (or any thread once the application object exists).
//
// A font of the given family that falls back to the system's sans-serif font when the family
// is missing. A positive `pixelSize` sets the character height in pixels (a Windows font height
// of -N); otherwise `pointSize` is used.
QFont FontByName(const QString& family, int pixelSize, int pointSize = -1);

// "굴림" of height -12: the Korean text set.
QFont KoreanWindowFont();
// "MS Sans Serif" of size 8: the English text set.
QFont EnglishWindowFont();
// "MS Sans Serif" of height -11: the link label.
QFont LinkLabelFont();

}  // namespace vornak
