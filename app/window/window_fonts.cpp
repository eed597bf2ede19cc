#include "app/window/window_fonts.h"

#include <QStringList>

namespace vornak {

QFont FontByName(const QString& family, int pixelSize, int pointSize) {
  QFont font;
  // Only the named family is listed: when it is missing, font matching falls back to the
  // system's choice for the style hint, and glyphs the chosen font lacks (Hangul in a Latin
  // font) come from the system's per-character fallback.
  font.setFamilies(QStringList{family});
  font.setStyleHint(QFont::SansSerif);
  if (pixelSize > 0) {
    font.setPixelSize(pixelSize);
  } else if (pointSize > 0) {
    font.setPointSize(pointSize);
  }
  return font;
}

QFont KoreanWindowFont() {
  return FontByName(QStringLiteral("굴림"), 12);
}

QFont EnglishWindowFont() {
  return FontByName(QStringLiteral("MS Sans Serif"), -1, 8);
}

QFont LinkLabelFont() {
  QFont font = FontByName(QStringLiteral("MS Sans Serif"), 11);
  font.setUnderline(true);
  return font;
}

}  // namespace vornak
