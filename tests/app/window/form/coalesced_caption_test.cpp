// The counters' caption: the first change after a quiet spell is shown at once, changes within
// the interval wait for its end and then show only the latest, and Flush shows the latest now.
#include <QLabel>
#include <QtTest>

#include "app/window/coalesced_caption.h"

using vornak::TCoalescedCaption;

namespace {

constexpr int kIntervalMs = 100;
constexpr int kWaitMs = 30000;

}  // namespace

class CoalescedCaptionTest : public QObject {
  Q_OBJECT

 private slots:
  void TheFirstChangeShowsAtOnceAndLaterOnesTogether() {
    QLabel label;
    TCoalescedCaption caption(&label, kIntervalMs);
    caption.Set("1 of 3");
    QCOMPARE(label.text(), QStringLiteral("1 of 3"));
    // No event has been handled since, so the interval cannot be over yet.
    caption.Set("2 of 3");
    caption.Set("3 of 3");
    QCOMPARE(label.text(), QStringLiteral("1 of 3"));
    QTRY_COMPARE_WITH_TIMEOUT(label.text(), QStringLiteral("3 of 3"), kWaitMs);
  }

  void FlushShowsTheLatestNow() {
    QLabel label;
    TCoalescedCaption caption(&label, kIntervalMs);
    caption.Set("10 Bytes");
    caption.Set("20 Bytes");
    QCOMPARE(label.text(), QStringLiteral("10 Bytes"));
    caption.Flush();
    QCOMPARE(label.text(), QStringLiteral("20 Bytes"));
    // Nothing is left to show: a Flush with nothing pending leaves a caption set elsewhere.
    label.setText("0 Bytes");
    caption.Flush();
    QCOMPARE(label.text(), QStringLiteral("0 Bytes"));
  }
};

QTEST_MAIN(CoalescedCaptionTest)
#include "coalesced_caption_test.moc"
