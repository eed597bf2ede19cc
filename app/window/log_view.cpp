#include "app/window/log_view.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QScrollBar>
#include <QTimerEvent>
#include <algorithm>
#include <utility>

namespace vornak {
namespace {

// Space between the border and the text, in pixels.
constexpr int kMargin = 2;

}  // namespace

TLogListTm::TLogListTm(TUiSender queue, QWidget* parent)
    : QAbstractScrollArea(parent),
      FQueue(std::move(queue)),
      FSelf(std::make_shared<TLogListTm*>(this)) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setLineWidth(1);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette colours = viewport()->palette();
  colours.setColor(QPalette::Base, QColor(kBackground));
  viewport()->setPalette(colours);
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  verticalScrollBar()->setSingleStep(1);
  // Reached by Tab and by a click, so that the keyboard can move through the log.
  setFocusPolicy(Qt::StrongFocus);
  UpdateScrollBars();
}

TLogListTm::~TLogListTm() {
  // Calls still queued for this view find the cell empty and do nothing.
  FSelf.reset();
}

void TLogListTm::AddLine(std::uint32_t colour, const std::string& text) {
  FHandedCount.Add();
  QString shown = QString::fromLocal8Bit(text);
  if (FQueue.IsUiThread()) {
    ApplyAdd(colour, text, shown);
    return;
  }
  FQueue.Post([view = std::weak_ptr<TLogListTm*>(FSelf), colour, text, shown = std::move(shown)] {
    if (const auto cell = view.lock()) (*cell)->ApplyAdd(colour, text, shown);
  });
}

void TLogListTm::ReplaceLine(int index, std::uint32_t colour, const std::string& text) {
  if (index < 0) return;
  QString shown = QString::fromLocal8Bit(text);
  if (FQueue.IsUiThread()) {
    ApplyReplace(index, colour, text, shown);
    return;
  }
  // The index is resolved when the call runs: by then every call made before it has been
  // applied, so the view holds the lines the caller counted.
  FQueue.Post(
      [view = std::weak_ptr<TLogListTm*>(FSelf), index, colour, text, shown = std::move(shown)] {
        if (const auto cell = view.lock()) (*cell)->ApplyReplace(index, colour, text, shown);
      });
}

void TLogListTm::ApplyAdd(std::uint32_t colour, std::string text, const QString& shown) {
  FLines.AddLine(colour, std::move(text),
                 [this](const TLines::TLine& oldest) { UncountWidth(oldest.extra.width); });
  FLines[FLines.Count() - 1].extra.text = shown;
  FUnmeasured = true;
  MarkDirty(true);
}

void TLogListTm::ApplyReplace(int index, std::uint32_t colour, std::string text,
                              const QString& shown) {
  const int at =
      FLines.ReplaceLine(index, colour, std::move(text),
                         [this](const TLines::TLine& line) { UncountWidth(line.extra.width); });
  if (at < 0) return;
  FLines[at].extra.text = shown;
  FUnmeasured = true;
  MarkDirty(false);
}

std::string TLogListTm::LineText(int index) const {
  if (index < 0 || index >= ShownLineCount()) return {};
  return FLines[index].extra.text.toLocal8Bit().toStdString();
}

std::uint32_t TLogListTm::LineColour(int index) const {
  if (index < 0 || index >= ShownLineCount()) return 0;
  return FLines[index].colour;
}

void TLogListTm::CountWidth(int width) const {
  ++FWidthCounts[width];
}

void TLogListTm::UncountWidth(int width) const {
  if (width == kUnmeasured) return;
  const auto found = FWidthCounts.find(width);
  if (found == FWidthCounts.end()) return;
  if (--found->second == 0) FWidthCounts.erase(found);
}

int TLogListTm::WidestLineWidth() const {
  MeasurePending();
  return FWidthCounts.empty() ? 0 : FWidthCounts.rbegin()->first;
}

void TLogListTm::MeasurePending() const {
  if (!FUnmeasured) return;
  FUnmeasured = false;
  for (const TLines::TLine& line : FLines) {
    if (line.extra.width != kUnmeasured) continue;
    line.extra.width = MeasureLine(line.extra.text);
    CountWidth(line.extra.width);
  }
}

int TLogListTm::MeasureLine(const QString& text) const {
  return fontMetrics().horizontalAdvance(text);
}

void TLogListTm::RemeasureAll() {
  FWidthCounts.clear();
  FUnmeasured = false;
  for (TLines::TLine& line : FLines) {
    line.extra.width = MeasureLine(line.extra.text);
    CountWidth(line.extra.width);
  }
}

int TLogListTm::LineHeight() const {
  return std::max(1, fontMetrics().height());
}

int TLogListTm::LinesPerPage() const {
  return std::max(1, viewport()->height() / LineHeight());
}

int TLogListTm::FirstVisibleLine() const {
  return FTopLine;
}

bool TLogListTm::IsLineVisible(int index) const {
  return index >= FTopLine && index < FTopLine + LinesPerPage() && index < ShownLineCount();
}

void TLogListTm::MarkDirty(bool scrollToNewest) {
  if (scrollToNewest) FTopLine = std::max(0, ShownLineCount() - LinesPerPage());
  FDirty = true;
  // Never restarted while running: a steady stream of lines must not keep pushing the tick away.
  if (!FRepaintTimer.isActive()) FRepaintTimer.start(kRepaintIntervalMs, this);
}

void TLogListTm::timerEvent(QTimerEvent* event) {
  if (event->timerId() != FRepaintTimer.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  if (!FDirty) {
    // A quiet tick: nothing arrived since the last repaint, so stop ticking until something does.
    FRepaintTimer.stop();
    return;
  }
  Refresh();
}

void TLogListTm::Refresh() {
  FDirty = false;
  UpdateScrollBars();
  viewport()->update();
}

void TLogListTm::UpdateScrollBars() {
  const int perPage = LinesPerPage();
  FTopLine = std::clamp(FTopLine, 0, std::max(0, ShownLineCount() - perPage));
  // Our own changes to the scroll bars must not repaint on the spot: the tick repaints.
  FSyncingScrollBars = true;
  QScrollBar* vertical = verticalScrollBar();
  vertical->setPageStep(perPage);
  vertical->setRange(0, std::max(0, ShownLineCount() - perPage));
  vertical->setValue(FTopLine);
  QScrollBar* horizontal = horizontalScrollBar();
  const int pageWidth = viewport()->width();
  horizontal->setPageStep(std::max(1, pageWidth));
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  horizontal->setRange(0, std::max(0, WidestLineWidth() + 2 * kMargin - pageWidth));
  FSyncingScrollBars = false;
}

void TLogListTm::scrollContentsBy(int /*dx*/, int /*dy*/) {
  if (FSyncingScrollBars) return;
  // The user moved a scroll bar: follow at once.
  FTopLine = verticalScrollBar()->value();
  viewport()->update();
}

void TLogListTm::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void TLogListTm::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    RemeasureAll();
    UpdateScrollBars();
    viewport()->update();
  }
}

QSize TLogListTm::sizeHint() const {
  return {560, 187};
}

void TLogListTm::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QRect area = event->rect();
  painter.fillRect(area, QColor(kBackground));
  if (hasFocus()) {
    // A dotted line inside the frame, as the system draws a focused list; the style's own focus
    // frame would tint the whole white background.
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    painter.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
  }
  if (FLines.Count() == 0) return;

  const QFontMetrics metrics = fontMetrics();
  const int lineHeight = LineHeight();
  const int x = kMargin - horizontalScrollBar()->value();
  const int lastIndex = ShownLineCount() - 1;
  const int first = std::min(lastIndex, FTopLine + std::max(0, area.top()) / lineHeight);
  const int last = std::min(lastIndex, FTopLine + std::max(0, area.bottom()) / lineHeight);
  painter.setFont(font());
  for (int index = first; index <= last; ++index) {
    const TLines::TLine& line = FLines[index];
    painter.setPen(QColor(static_cast<QRgb>(line.colour)));
    painter.drawText(x, (index - FTopLine) * lineHeight + metrics.ascent(), line.extra.text);
  }
}

void TLogListTm::keyPressEvent(QKeyEvent* event) {
  // The keys move from what the view holds now, not from the scroll bars of the last tick.
  if (FDirty) Refresh();
  QScrollBar* bar = verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_Home:
      bar->triggerAction(QAbstractSlider::SliderToMinimum);
      break;
    case Qt::Key_End:
      bar->triggerAction(QAbstractSlider::SliderToMaximum);
      break;
    case Qt::Key_PageUp:
      bar->triggerAction(QAbstractSlider::SliderPageStepSub);
      break;
    case Qt::Key_PageDown:
      bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
      break;
    default:
      QAbstractScrollArea::keyPressEvent(event);
      return;
  }
  event->accept();
}

void TLogListTm::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void TLogListTm::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

}  // namespace vornak
