// The coloured log view: plain text lines, each in its own RGB colour on a white background,
// newest at the bottom, at most form::kLogMaxLines of them (form::TLogLines). The update pass
// writes to it from the worker thread; those calls are handed to the UI thread and applied there in
// the order they were made.
//
// It is built to stay cheap however fast lines arrive: the lines are a plain list (no widget or
// layout per line), only the visible lines are painted, the widest line is tracked incrementally
// for the horizontal scroll bar, and changes only mark the view dirty; a 100 ms timer repaints it.
// Lines are measured at that tick too, not as they arrive, so a line that scrolls out of the log
// before the next tick is never measured at all.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/form/log_lines.h"
#include "platform/uiqueue/ui_queue.h"

namespace vornak {

class TLogListTm : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = form::kLogMaxLines;
  static constexpr int kRepaintIntervalMs = 100;
  static constexpr QRgb kBackground = 0xFFFFFF;

  // `queue` carries calls from other threads to the UI thread (the thread that made the queue,
  // which must also be the thread that runs Qt). The view keeps only a sender of it, so either
  // may go first: calls handed over and not yet run when the view is destroyed are dropped.
  explicit TLogListTm(const TUiQueue& queue, QWidget* parent = nullptr)
      : TLogListTm(queue.Sender(), parent) {}
  explicit TLogListTm(TUiSender queue, QWidget* parent = nullptr);
  ~TLogListTm() override;

  // Any thread. `colour` is 0xRRGGBB; `text` is in the system's 8-bit code page, like every file
  // name the pass shows (UTF-8 here, the ANSI code page on Windows). On the UI thread the call
  // applies at once (ahead of calls from other threads still queued, as TUiQueue::Send does); on
  // any other thread it is posted to the UI thread.
  //
  // AddLine drops the oldest line when the view is full, appends the text as the last
  // line and scrolls so that it is visible.
  void AddLine(std::uint32_t colour, const std::string& text);
  // Replaces the text and colour of the line at `index`; an index past the end means the last
  // line, a negative index does nothing.
  void ReplaceLine(int index, std::uint32_t colour, const std::string& text);
  // The number of lines once every call handed over so far has been applied, so
  // that ReplaceLine(LineCount() - 1, ...) names the line the caller has just added, applied or
  // not.
  int LineCount() const { return FHandedCount.Get(); }

  // UI thread: the lines as the view holds them now.
  int ShownLineCount() const { return FLines.Count(); }
  std::string LineText(int index) const;
  std::uint32_t LineColour(int index) const;
  // The index of the top line of the view and whether a line is wholly inside it, as the next
  // repaint shows them.
  int FirstVisibleLine() const;
  bool IsLineVisible(int index) const;
  // Pixel width of the widest line.
  int WidestLineWidth() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Home and End go to the oldest and the newest line, Page Up and Page Down a page at a time,
  // the arrow keys a line or a step; a focused view shows a focus frame.
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  static constexpr int kUnmeasured = -1;
  // What the view keeps of a line beside its text and colour.
  struct TShown {
    QString text;
    // Pixel width, or kUnmeasured until the next MeasurePending. Only measured widths are in
    // FWidthCounts.
    mutable int width = kUnmeasured;
  };
  using TLines = form::TLogLines<TShown>;

  // UI thread: the two changes themselves.
  void ApplyAdd(std::uint32_t colour, std::string text, const QString& shown);
  void ApplyReplace(int index, std::uint32_t colour, std::string text, const QString& shown);

  void CountWidth(int width) const;
  void UncountWidth(int width) const;
  int MeasureLine(const QString& text) const;
  // Measures the lines added or replaced since the last call and counts their widths.
  void MeasurePending() const;
  void RemeasureAll();

  // Whole lines that fit in the viewport (at least one).
  int LinesPerPage() const;
  int LineHeight() const;
  // Records that the view must be repainted (and scrolled to the newest line) at the next tick.
  void MarkDirty(bool scrollToNewest);
  // The tick's work: bring the scroll bars up to date and repaint the viewport once.
  void Refresh();
  void UpdateScrollBars();

  TUiSender FQueue;
  // Calls posted from other threads hold a weak reference to this cell and skip their work once
  // the view is gone. Created and reset on the UI thread, where those calls also run.
  std::shared_ptr<TLogListTm*> FSelf;
  form::TLogLineCount FHandedCount;

  // UI thread only from here on.
  TLines FLines;
  // Line width in pixels -> number of lines that wide. Kept up to date lazily (MeasurePending),
  // also from the const questions about it.
  mutable std::map<int, int> FWidthCounts;
  mutable bool FUnmeasured = false;  // some line has no width yet
  int FTopLine = 0;
  bool FDirty = false;
  bool FScrollToNewest = false;
  bool FSyncingScrollBars = false;
  QBasicTimer FRepaintTimer;
};

}  // namespace vornak
