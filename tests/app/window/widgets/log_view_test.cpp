// The coloured log view: the 500-line limit, ReplaceLine's index rules, colours, scrolling to the
// newest line, the widest-line tracking, calls from a worker thread applied in order with the
// worker's view of LineCount, and repaints coalesced onto the 100 ms tick.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/window/log_view.h"
#include "platform/uiqueue/ui_queue.h"

using vornak::TLogListTm;
using vornak::TUiQueue;

namespace {

constexpr int kMax = TLogListTm::kMaxLines;

std::string Numbered(int i) {
  return "line " + std::to_string(i);
}

class PaintCounter : public QObject {
 public:
  std::atomic<int> paints{0};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// Runs `body` on a worker thread while this (UI) thread serves the queue, then applies whatever
// is still queued.
template <typename Body>
void RunOnWorker(TUiQueue& queue, Body body) {
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    body();
    finished = true;
    queue.Notify();
  });
  queue.WaitUntil([&] { return finished.load(); });
  worker.join();
  queue.RunPending();
}

bool HasPixelOf(const QImage& image, QRgb colour, int top, int bottom) {
  for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) == colour) return true;
    }
  }
  return false;
}

}  // namespace

class LogViewTest : public QObject {
  Q_OBJECT

 private slots:
  void KeepsTheNewest500LinesWithTheirColours() {
    TUiQueue queue;
    TLogListTm view(queue);
    for (int i = 0; i < kMax + 250; ++i) {
      view.AddLine(static_cast<std::uint32_t>(i), Numbered(i));
      QCOMPARE(view.LineCount(), std::min(i + 1, kMax));
    }
    QCOMPARE(view.ShownLineCount(), kMax);
    for (int k : {0, 1, 250, kMax - 1}) {
      QCOMPARE(view.LineText(k), Numbered(250 + k));
      QCOMPARE(view.LineColour(k), static_cast<std::uint32_t>(250 + k));
    }
  }

  void ReplaceLine_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<uint>>("colours");

    QTest::newRow("first") << 0 << QStringList{"new", "b", "c"} << QList<uint>{0xFF, 2, 3};
    QTest::newRow("middle") << 1 << QStringList{"a", "new", "c"} << QList<uint>{1, 0xFF, 3};
    QTest::newRow("last") << 2 << QStringList{"a", "b", "new"} << QList<uint>{1, 2, 0xFF};
    QTest::newRow("one past the end means the last")
        << 3 << QStringList{"a", "b", "new"} << QList<uint>{1, 2, 0xFF};
    QTest::newRow("far past the end means the last")
        << INT_MAX << QStringList{"a", "b", "new"} << QList<uint>{1, 2, 0xFF};
    QTest::newRow("negative does nothing")
        << -1 << QStringList{"a", "b", "c"} << QList<uint>{1, 2, 3};
    QTest::newRow("most negative does nothing")
        << INT_MIN << QStringList{"a", "b", "c"} << QList<uint>{1, 2, 3};
  }

  void ReplaceLine() {
    QFETCH(int, index);
    QFETCH(QStringList, texts);
    QFETCH(QList<uint>, colours);

    TUiQueue queue;
    TLogListTm view(queue);
    view.AddLine(1, "a");
    view.AddLine(2, "b");
    view.AddLine(3, "c");
    view.ReplaceLine(index, 0xFF, "new");
    QCOMPARE(view.LineCount(), 3);
    QCOMPARE(view.ShownLineCount(), 3);
    for (int k = 0; k < 3; ++k) {
      QCOMPARE(QString::fromStdString(view.LineText(k)), texts[k]);
      QCOMPARE(view.LineColour(k), colours[k]);
    }
  }

  void ReplaceLineOnAnEmptyViewDoesNothing() {
    TUiQueue queue;
    TLogListTm view(queue);
    view.ReplaceLine(0, 0xFF, "x");
    view.ReplaceLine(5, 0xFF, "x");
    QCOMPARE(view.LineCount(), 0);
    QCOMPARE(view.ShownLineCount(), 0);
  }

  void KeepsTextsAsGiven() {
    TUiQueue queue;
    TLogListTm view(queue);
    const std::string korean = "업데이트 완료.";
    view.AddLine(0x0000FF, korean);
    view.AddLine(0, "");
    QCOMPARE(view.LineText(0), korean);
    QCOMPARE(view.LineText(1), std::string());
  }

  void ScrollsToTheNewestLine() {
    TUiQueue queue;
    TLogListTm view(queue);
    view.resize(560, 187);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 100; ++i) view.AddLine(0x000000, Numbered(i));
    view.AddLine(0xFF0000, "newest");
    QVERIFY(view.IsLineVisible(100));
    QVERIFY(!view.IsLineVisible(0));
    QVERIFY(view.FirstVisibleLine() > 0);
    // After the tick the scroll bar stands at its end and the newest line is drawn at the bottom.
    QScrollBar* bar = view.verticalScrollBar();
    QTRY_COMPARE(bar->maximum(), view.FirstVisibleLine());
    QCOMPARE(bar->value(), bar->maximum());
    QTRY_VERIFY(
        HasPixelOf(view.viewport()->grab().toImage(), 0xFF0000, 0, view.viewport()->height()));

    // The user scrolls to the top; the next line brings the view back to the newest.
    bar->setValue(0);
    QCOMPARE(view.FirstVisibleLine(), 0);
    QVERIFY(!view.IsLineVisible(100));
    view.AddLine(0x0000FF, "after scrolling up");
    QVERIFY(view.IsLineVisible(101));
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(bar->maximum() > 0);
  }

  void TracksTheWidestLine() {
    TUiQueue queue;
    TLogListTm view(queue);
    view.resize(300, 187);
    view.AddLine(0, "short");
    const int short_width = view.WidestLineWidth();
    QVERIFY(short_width > 0);
    view.AddLine(0, std::string(200, 'W'));
    const int wide = view.WidestLineWidth();
    QVERIFY(wide > 300);
    QTRY_VERIFY(view.horizontalScrollBar()->maximum() > 0);

    // Replacing the widest line narrows the view again.
    view.ReplaceLine(1, 0, "short");
    QCOMPARE(view.WidestLineWidth(), short_width);
    QTRY_COMPARE(view.horizontalScrollBar()->maximum(), 0);

    // So does dropping it off the top once 500 newer lines have come.
    view.ReplaceLine(1, 0, std::string(200, 'W'));
    QCOMPARE(view.WidestLineWidth(), wide);
    for (int i = 0; i < kMax - 1; ++i) view.AddLine(0, "short");
    QCOMPARE(view.WidestLineWidth(), wide);  // still held
    view.AddLine(0, "short");
    QCOMPARE(view.WidestLineWidth(), short_width);
  }

  void WorkerCallsWaitForTheUiThreadAndApplyInOrder() {
    TUiQueue queue;
    TLogListTm view(queue);
    std::vector<int> counts;
    // The UI thread serves nothing while the worker runs: every call stays queued, yet the
    // worker's LineCount follows its own calls, also across the 500-line limit.
    std::thread worker([&] {
      for (int i = 0; i < kMax + 20; ++i) {
        view.AddLine(static_cast<std::uint32_t>(i), Numbered(i));
        counts.push_back(view.LineCount());
        view.ReplaceLine(view.LineCount() - 1, static_cast<std::uint32_t>(i),
                         Numbered(i) + " - done");
      }
      view.ReplaceLine(-1, 0xFF, "ignored");
      view.ReplaceLine(view.LineCount() + 7, 0xABCDEF, "past the end");
    });
    worker.join();
    QCOMPARE(view.ShownLineCount(), 0);
    QCOMPARE(view.LineCount(), kMax);
    for (int i = 0; i < static_cast<int>(counts.size()); ++i) {
      QCOMPARE(counts[i], std::min(i + 1, kMax));
    }

    queue.RunPending();
    QCOMPARE(view.ShownLineCount(), kMax);
    for (int k = 0; k < kMax - 1; ++k) {
      QCOMPARE(view.LineText(k), Numbered(20 + k) + " - done");
      QCOMPARE(view.LineColour(k), static_cast<std::uint32_t>(20 + k));
    }
    QCOMPARE(view.LineText(kMax - 1), std::string("past the end"));
    QCOMPARE(view.LineColour(kMax - 1), 0xABCDEFu);
  }

  void WorkerCallsWhileTheUiThreadServesTheQueue() {
    TUiQueue queue;
    TLogListTm view(queue);
    const int total = 3 * kMax;
    bool counts_ok = true;
    RunOnWorker(queue, [&] {
      for (int i = 0; i < total; ++i) {
        view.AddLine(0, Numbered(i));
        counts_ok = counts_ok && view.LineCount() == std::min(i + 1, kMax);
        // Every third line is finished later, as a download line is.
        if (i % 3 == 0) {
          view.ReplaceLine(view.LineCount() - 1, 0x0000FF, Numbered(i) + " - Updated");
        }
      }
    });
    QVERIFY(counts_ok);
    QCOMPARE(view.ShownLineCount(), kMax);
    for (int k = 0; k < kMax; ++k) {
      const int i = total - kMax + k;
      const bool replaced = i % 3 == 0;
      QCOMPARE(view.LineText(k), replaced ? Numbered(i) + " - Updated" : Numbered(i));
      QCOMPARE(view.LineColour(k), replaced ? 0x0000FFu : 0u);
    }
  }

  void CallsQueuedForADestroyedViewAreDropped() {
    TUiQueue queue;
    auto* view = new TLogListTm(queue);
    std::thread worker([&] { view->AddLine(0, "late"); });
    worker.join();
    delete view;
    QCOMPARE(queue.RunPending(), std::size_t{1});  // ran, and touched nothing
  }

  void RepaintsOnTheTickNotPerLine() {
    TUiQueue queue;
    TLogListTm view(queue);
    view.resize(560, 187);
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(counter.paints > 0);
    QCoreApplication::processEvents();

    // The way of driving events below does deliver a pending repaint at once.
    counter.paints = 0;
    view.viewport()->update();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(counter.paints.load(), 1);

    // A burst of lines, each followed by the delivery of posted events (which is where a
    // repaint per line would show), but no timers: nothing is painted until the tick.
    const int lines = 3000;
    counter.paints = 0;
    for (int i = 0; i < lines; ++i) {
      view.AddLine(0, Numbered(i));
      QCoreApplication::sendPostedEvents();
    }
    QCOMPARE(counter.paints.load(), 0);

    // The same from a worker, with the UI thread applying each batch as it arrives.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      for (int i = 0; i < lines; ++i) view.AddLine(0xFF0000, Numbered(i));
      finished = true;
      queue.Notify();
    });
    queue.WaitUntil([&] {
      QCoreApplication::sendPostedEvents();
      return finished.load();
    });
    worker.join();
    queue.RunPending();
    QCOMPARE(counter.paints.load(), 0);
    QCOMPARE(view.LineText(kMax - 1), Numbered(lines - 1));

    // The tick then repaints, showing the newest lines.
    QTRY_VERIFY(counter.paints > 0);
    QVERIFY(HasPixelOf(view.viewport()->grab().toImage(), 0xFF0000, 0, view.viewport()->height()));
  }
};

QTEST_MAIN(LogViewTest)
#include "log_view_test.moc"
