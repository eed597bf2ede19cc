#include "app/window/window_fonts.h"

#include <QStringList>

namespace vornak {

QFont FontByName(const QString& family, int pixel_size, int point_size) {
  QFont font;
  // Only the named family is listed: when it is missing, font matching falls back to the
  // system's choice for the style hint, and glyphs the chosen font lacks (Hangul in a Latin
  // font) come from the system's per-character fallback.
  font.setFamilies(QStringList{family});
  font.setStyleHint(QFont::SansSerif);
  if (pixel_size > 0) {
    font.setPixelSize(pixel_size);
  } else if (point_size > 0) {
    font.setPointSize(point_size);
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
