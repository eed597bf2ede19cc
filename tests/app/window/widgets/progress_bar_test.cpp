// The gradient progress bar: which range and position changes it refuses, how stepping passes the
// maximum, how wide the fill is drawn, its colours, and that it repaints only when the fill moves.
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QtTest>
#include <climits>

#include "app/window/progress_bar.h"

using vornak::TXiProgressBar;

namespace {

enum class Op { SetMax, SetMin, SetPosition, StepIt };

// Brings a fresh bar to a given state, whatever the order of the checks needs.
void SetState(TXiProgressBar& bar, int min, int max, int position) {
  if (max >= bar.Min()) {
    QVERIFY(bar.SetMax(max));
    QVERIFY(bar.SetMin(min));
  } else {
    QVERIFY(bar.SetMin(min));
    QVERIFY(bar.SetMax(max));
  }
  if (position >= min) {
    QVERIFY(bar.SetPosition(position));
  } else {
    // A position below the minimum is only reachable by raising the minimum past it.
    QVERIFY(bar.SetMin(position));
    QVERIFY(bar.SetPosition(position));
    QVERIFY(bar.SetMin(min));
  }
  QCOMPARE(bar.Min(), min);
  QCOMPARE(bar.Max(), max);
  QCOMPARE(bar.Position(), position);
}

QRgb PixelAt(const QImage& image, int x, int y) {
  return image.pixel(x, y) & 0xFFFFFF;
}

class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

Q_DECLARE_METATYPE(Op)

class ProgressBarTest : public QObject {
  Q_OBJECT

 private slots:
  void StartsAtZeroOfHundredStepOne() {
    TXiProgressBar bar;
    QCOMPARE(bar.Min(), 0);
    QCOMPARE(bar.Max(), 100);
    QCOMPARE(bar.Position(), 0);
    QCOMPARE(bar.Step(), 1);
  }

  void Changes_data() {
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("step");
    QTest::addColumn<Op>("op");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("new_min");
    QTest::addColumn<int>("new_max");
    QTest::addColumn<int>("new_position");

    QTest::newRow("maximum below the minimum is refused")
        << 10 << 100 << 10 << 1 << Op::SetMax << 9 << false << 10 << 100 << 10;
    QTest::newRow("maximum equal to the minimum is taken")
        << 10 << 100 << 10 << 1 << Op::SetMax << 10 << true << 10 << 10 << 10;
    QTest::newRow("maximum below the position is taken")
        << 0 << 100 << 50 << 1 << Op::SetMax << 20 << true << 0 << 20 << 50;
    QTest::newRow("minimum above the maximum is refused")
        << 0 << 100 << 0 << 1 << Op::SetMin << 101 << false << 0 << 100 << 0;
    QTest::newRow("minimum equal to the maximum is taken")
        << 0 << 100 << 0 << 1 << Op::SetMin << 100 << true << 100 << 100 << 0;
    QTest::newRow("position below the minimum is refused")
        << 10 << 100 << 50 << 1 << Op::SetPosition << 9 << false << 10 << 100 << 50;
    QTest::newRow("position at the minimum is taken")
        << 10 << 100 << 50 << 1 << Op::SetPosition << 10 << true << 10 << 100 << 10;
    QTest::newRow("position above the maximum is taken")
        << 0 << 100 << 0 << 1 << Op::SetPosition << 150 << true << 0 << 100 << 150;
    QTest::newRow("negative range, position below it refused")
        << -50 << -10 << -30 << 1 << Op::SetPosition << -51 << false << -50 << -10 << -30;
    QTest::newRow("maximum set to zero for an empty list")
        << 0 << 100 << 40 << 1 << Op::SetMax << 0 << true << 0 << 0 << 40;
    QTest::newRow("step at the maximum goes past it")
        << 0 << 100 << 100 << 1 << Op::StepIt << 0 << true << 0 << 100 << 101;
    QTest::newRow("step of 5 from 98")
        << 0 << 100 << 98 << 5 << Op::StepIt << 0 << true << 0 << 100 << 103;
    QTest::newRow("negative step below the minimum is refused")
        << 0 << 100 << 3 << -5 << Op::StepIt << 0 << false << 0 << 100 << 3;
    QTest::newRow("step at the largest position stays there")
        << 0 << 100 << INT_MAX << 1 << Op::StepIt << 0 << true << 0 << 100 << INT_MAX;
  }

  void Changes() {
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, position);
    QFETCH(int, step);
    QFETCH(Op, op);
    QFETCH(int, value);
    QFETCH(bool, accepted);
    QFETCH(int, new_min);
    QFETCH(int, new_max);
    QFETCH(int, new_position);

    TXiProgressBar bar;
    SetState(bar, min, max, position);
    bar.SetStep(step);
    bool taken = false;
    switch (op) {
      case Op::SetMax:
        taken = bar.SetMax(value);
        break;
      case Op::SetMin:
        taken = bar.SetMin(value);
        break;
      case Op::SetPosition:
        taken = bar.SetPosition(value);
        break;
      case Op::StepIt:
        taken = bar.StepIt();
        break;
    }
    QCOMPARE(taken, accepted);
    QCOMPARE(bar.Min(), new_min);
    QCOMPARE(bar.Max(), new_max);
    QCOMPARE(bar.Position(), new_position);
  }

  void SteppingKeepsGoingPastTheMaximumAndStaysFull() {
    TXiProgressBar bar;
    bar.resize(102, 12);
    QVERIFY(bar.SetMax(10));
    for (int i = 0; i < 1000; ++i) QVERIFY(bar.StepIt());
    QCOMPARE(bar.Position(), 1000);
    QCOMPARE(bar.FillWidth(), 100);
  }

  void FillWidth_data() {
    QTest::addColumn<int>("inner");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("fill");

    QTest::newRow("at the minimum") << 100 << 0 << 100 << 0 << 0;
    QTest::newRow("half way") << 100 << 0 << 100 << 50 << 50;
    QTest::newRow("one third rounds down") << 100 << 0 << 3 << 1 << 33;
    QTest::newRow("at the maximum") << 100 << 0 << 100 << 100 << 100;
    QTest::newRow("beyond the maximum") << 100 << 0 << 100 << 250 << 100;
    QTest::newRow("maximum equals minimum, position there") << 100 << 0 << 0 << 0 << 0;
    QTest::newRow("maximum equals minimum, position beyond") << 100 << 5 << 5 << 7 << 0;
    QTest::newRow("position left below a raised minimum") << 100 << 50 << 100 << 0 << 0;
    QTest::newRow("negative minimum") << 100 << -100 << 100 << 0 << 50;
    QTest::newRow("whole int range without overflow") << 543 << INT_MIN << INT_MAX << 0 << 271;
    QTest::newRow("no room inside the border") << 0 << 0 << 100 << 50 << 0;
  }

  void FillWidth() {
    QFETCH(int, inner);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, position);
    QFETCH(int, fill);
    QCOMPARE(TXiProgressBar::FillWidthFor(inner, min, max, position), fill);

    TXiProgressBar bar;
    bar.resize(inner + 2, 12);
    SetState(bar, min, max, position);
    QCOMPARE(bar.FillWidth(), fill);
  }

  void DrawsBorderBarAndBackgroundShades() {
    TXiProgressBar bar;
    bar.resize(102, 12);
    QVERIFY(bar.SetPosition(50));
    const QImage image = bar.grab().toImage();
    QCOMPARE(image.width(), 102);

    // The border all round.
    QCOMPARE(PixelAt(image, 0, 0), TXiProgressBar::kBorderColour);
    QCOMPARE(PixelAt(image, 101, 11), TXiProgressBar::kBorderColour);
    QCOMPARE(PixelAt(image, 60, 0), TXiProgressBar::kBorderColour);
    // The bar (inner x 1..50) shades from its top colour on the first inner row to its bottom
    // colour on the last, and the background likewise to white.
    QCOMPARE(PixelAt(image, 10, 1), TXiProgressBar::kBarTop);
    QCOMPARE(PixelAt(image, 10, 10), TXiProgressBar::kBarBottom);
    QCOMPARE(PixelAt(image, 50, 10), TXiProgressBar::kBarBottom);
    QCOMPARE(PixelAt(image, 51, 1), TXiProgressBar::kBackgroundTop);
    QCOMPARE(PixelAt(image, 90, 10), QRgb{0xFFFFFF});
    // Half way down is between the two.
    const QColor middle(PixelAt(image, 10, 5));
    QVERIFY(middle.green() < 0xFF && middle.green() > 0xBC);
  }

  void EmptyRangeDrawsAnEmptyBar() {
    TXiProgressBar bar;
    bar.resize(102, 12);
    QVERIFY(bar.SetPosition(5));
    QVERIFY(bar.SetMax(0));
    const QImage image = bar.grab().toImage();
    QCOMPARE(PixelAt(image, 1, 1), TXiProgressBar::kBackgroundTop);
    QCOMPARE(PixelAt(image, 50, 10), QRgb{0xFFFFFF});
  }

  void RepaintsOnlyWhenTheFillMoves() {
    TXiProgressBar bar;
    bar.resize(102, 12);
    PaintCounter counter;
    bar.installEventFilter(&counter);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTRY_VERIFY(counter.paints > 0);
    QCoreApplication::processEvents();

    counter.paints = 0;
    QVERIFY(bar.SetMax(1000));    // fill stays 0
    QVERIFY(bar.SetPosition(5));  // 100 * 5 / 1000 is still 0
    QVERIFY(!bar.SetMin(2000));   // refused
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);

    QVERIFY(bar.SetPosition(10));  // fill 1: must show
    QTRY_VERIFY(counter.paints > 0);
    counter.paints = 0;
    QVERIFY(bar.SetPosition(19));  // still 1
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);
    QVERIFY(bar.SetMax(19));  // now full
    QTRY_VERIFY(counter.paints > 0);
    QCOMPARE(PixelAt(bar.grab().toImage(), 100, 10), TXiProgressBar::kBarBottom);
  }
};

QTEST_MAIN(ProgressBarTest)
#include "progress_bar_test.moc"
