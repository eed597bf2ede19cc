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
      queue_(std::move(queue)),
      self_(std::make_shared<TLogListTm*>(this)) {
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
  self_.reset();
}

void TLogListTm::AddLine(std::uint32_t colour, const std::string& text) {
  handed_count_.Add();
  QString shown = QString::fromLocal8Bit(text);
  if (queue_.IsUiThread()) {
    ApplyAdd(colour, text, shown);
    return;
  }
  queue_.Post([view = std::weak_ptr<TLogListTm*>(self_), colour, text, shown = std::move(shown)] {
    if (const auto cell = view.lock()) (*cell)->ApplyAdd(colour, text, shown);
  });
}

void TLogListTm::ReplaceLine(int index, std::uint32_t colour, const std::string& text) {
  if (index < 0) return;
  QString shown = QString::fromLocal8Bit(text);
  if (queue_.IsUiThread()) {
    ApplyReplace(index, colour, text, shown);
    return;
  }
  // The index is resolved when the call runs: by then every call made before it has been
  // applied, so the view holds the lines the caller counted.
  queue_.Post(
      [view = std::weak_ptr<TLogListTm*>(self_), index, colour, text, shown = std::move(shown)] {
        if (const auto cell = view.lock()) (*cell)->ApplyReplace(index, colour, text, shown);
      });
}

void TLogListTm::ApplyAdd(std::uint32_t colour, std::string text, const QString& shown) {
  lines_.AddLine(colour, std::move(text),
                 [this](const TLines::TLine& oldest) { UncountWidth(oldest.extra.width); });
  lines_[lines_.Count() - 1].extra.text = shown;
  unmeasured_ = true;
  MarkDirty(true);
}

void TLogListTm::ApplyReplace(int index, std::uint32_t colour, std::string text,
                              const QString& shown) {
  const int at =
      lines_.ReplaceLine(index, colour, std::move(text),
                         [this](const TLines::TLine& line) { UncountWidth(line.extra.width); });
  if (at < 0) return;
  lines_[at].extra.text = shown;
  unmeasured_ = true;
  MarkDirty(false);
}

std::string TLogListTm::LineText(int index) const {
  if (index < 0 || index >= ShownLineCount()) return {};
  return lines_[index].extra.text.toLocal8Bit().toStdString();
}

std::uint32_t TLogListTm::LineColour(int index) const {
  if (index < 0 || index >= ShownLineCount()) return 0;
  return lines_[index].colour;
}

void TLogListTm::CountWidth(int width) const {
  ++width_counts_[width];
}

void TLogListTm::UncountWidth(int width) const {
  if (width == kUnmeasured) return;
  const auto found = width_counts_.find(width);
  if (found == width_counts_.end()) return;
  if (--found->second == 0) width_counts_.erase(found);
}

int TLogListTm::WidestLineWidth() const {
  MeasurePending();
  return width_counts_.empty() ? 0 : width_counts_.rbegin()->first;
}

void TLogListTm::MeasurePending() const {
  if (!unmeasured_) return;
  unmeasured_ = false;
  for (const TLines::TLine& line : lines_) {
    if (line.extra.width != kUnmeasured) continue;
    line.extra.width = MeasureLine(line.extra.text);
    CountWidth(line.extra.width);
  }
}

int TLogListTm::MeasureLine(const QString& text) const {
  return fontMetrics().horizontalAdvance(text);
}

void TLogListTm::RemeasureAll() {
  width_counts_.clear();
  unmeasured_ = false;
  for (TLines::TLine& line : lines_) {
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
  return top_line_;
}

bool TLogListTm::IsLineVisible(int index) const {
  return index >= top_line_ && index < top_line_ + LinesPerPage() && index < ShownLineCount();
}

void TLogListTm::MarkDirty(bool scroll_to_newest) {
  if (scroll_to_newest) top_line_ = std::max(0, ShownLineCount() - LinesPerPage());
  dirty_ = true;
  // Never restarted while running: a steady stream of lines must not keep pushing the tick away.
  if (!repaint_timer_.isActive()) repaint_timer_.start(kRepaintIntervalMs, this);
}

void TLogListTm::timerEvent(QTimerEvent* event) {
  if (event->timerId() != repaint_timer_.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  if (!dirty_) {
    // A quiet tick: nothing arrived since the last repaint, so stop ticking until something does.
    repaint_timer_.stop();
    return;
  }
  Refresh();
}

void TLogListTm::Refresh() {
  dirty_ = false;
  UpdateScrollBars();
  viewport()->update();
}

void TLogListTm::UpdateScrollBars() {
  const int per_page = LinesPerPage();
  top_line_ = std::clamp(top_line_, 0, std::max(0, ShownLineCount() - per_page));
  // Our own changes to the scroll bars must not repaint on the spot: the tick repaints.
  syncing_scroll_bars_ = true;
  QScrollBar* vertical = verticalScrollBar();
  vertical->setPageStep(per_page);
  vertical->setRange(0, std::max(0, ShownLineCount() - per_page));
  vertical->setValue(top_line_);
  QScrollBar* horizontal = horizontalScrollBar();
  const int page_width = viewport()->width();
  horizontal->setPageStep(std::max(1, page_width));
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  horizontal->setRange(0, std::max(0, WidestLineWidth() + 2 * kMargin - page_width));
  syncing_scroll_bars_ = false;
}

void TLogListTm::scrollContentsBy(int /*dx*/, int /*dy*/) {
  if (syncing_scroll_bars_) return;
  // The user moved a scroll bar: follow at once.
  top_line_ = verticalScrollBar()->value();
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
  if (lines_.Count() == 0) return;

  const QFontMetrics metrics = fontMetrics();
  const int line_height = LineHeight();
  const int x = kMargin - horizontalScrollBar()->value();
  const int last_index = ShownLineCount() - 1;
  const int first = std::min(last_index, top_line_ + std::max(0, area.top()) / line_height);
  const int last = std::min(last_index, top_line_ + std::max(0, area.bottom()) / line_height);
  painter.setFont(font());
  for (int index = first; index <= last; ++index) {
    const TLines::TLine& line = lines_[index];
    painter.setPen(QColor(static_cast<QRgb>(line.colour)));
    painter.drawText(x, (index - top_line_) * line_height + metrics.ascent(), line.extra.text);
  }
}

void TLogListTm::keyPressEvent(QKeyEvent* event) {
  // The keys move from what the view holds now, not from the scroll bars of the last tick.
  if (dirty_) Refresh();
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
