// The flat panel's colours and the window's fonts: asked for by name, with Korean glyphs from the
// system's fallback when the named font is missing.
#include <QImage>
#include <QPixmap>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include "app/window/flat_panel.h"
#include "app/window/window_fonts.h"

using vornak::TFlatPanel;

class PanelAndFontsTest : public QObject {
  Q_OBJECT

 private slots:
  void PanelFillsWithItsColour() {
    TFlatPanel panel;
    panel.resize(562, 113);
    panel.SetColour(QColor(0xFEEDE2));
    QCOMPARE(panel.Colour(), QColor(0xFEEDE2));
    const QImage flat = panel.grab().toImage();
    for (const QPoint& at : {QPoint(0, 0), QPoint(280, 56), QPoint(561, 112)}) {
      QCOMPARE(flat.pixel(at) & 0xFFFFFF, QRgb{0xFEEDE2});
    }

    panel.SetBorderColour(QColor(0x808080));
    const QImage bordered = panel.grab().toImage();
    QCOMPARE(bordered.pixel(0, 0) & 0xFFFFFF, QRgb{0x808080});
    QCOMPARE(bordered.pixel(561, 112) & 0xFFFFFF, QRgb{0x808080});
    QCOMPARE(bordered.pixel(1, 1) & 0xFFFFFF, QRgb{0xFEEDE2});
  }

  void FontsAreAskedForByName() {
    const QFont korean = vornak::KoreanWindowFont();
    QCOMPARE(korean.families().value(0), QStringLiteral("굴림"));
    QCOMPARE(korean.pixelSize(), 12);
    const QFont english = vornak::EnglishWindowFont();
    QCOMPARE(english.families().value(0), QStringLiteral("MS Sans Serif"));
    QCOMPARE(english.pointSize(), 8);
    const QFont link = vornak::LinkLabelFont();
    QCOMPARE(link.families().value(0), QStringLiteral("MS Sans Serif"));
    QCOMPARE(link.pixelSize(), 11);
  }

  void KoreanTextHasRealGlyphs() {
    // Every character of the Korean captions must map to a glyph of some font (glyph 0 would be
    // the missing-glyph box).
    QTextLayout layout(QStringLiteral("업데이트 중단 바이트 자동업데이트"),
                       vornak::KoreanWindowFont());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) {
      for (quint32 glyph : run.glyphIndexes()) {
        QVERIFY2(glyph != 0, qPrintable(run.rawFont().familyName()));
        ++glyphs;
      }
    }
    QVERIFY(glyphs >= 15);
  }
};

QTEST_MAIN(PanelAndFontsTest)
#include "panel_and_fonts_test.moc"
