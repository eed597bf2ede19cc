#include "app/window/main1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <initializer_list>

#include "app/form/window_layout.h"
#include "app/form/window_placement.h"
#include "app/window/window_fonts.h"

// A static library's resources are registered by hand, from outside every namespace.
static void InitWindowResources() {
  Q_INIT_RESOURCE(window_icon);
}

namespace vornak {
namespace {

using form::kClientHeight;
using form::kClientWidth;
using form::kTopStripHeight;

QString Text(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// A control at its place on the top strip, or on the panel that holds it.
void Place(QWidget* control, const form::TRect& rect) {
  control->setGeometry(rect.x, rect.y, rect.width, rect.height);
}

// A label sized to its caption from its top-left corner, so that a caption in a wider stand-in
// font is never cut off.
void SetCaption(QLabel* label, const QString& text) {
  label->setText(text);
  label->resize(label->sizeHint());
}

// The counters change for every file of a pass, so they are not measured each time: they get
// room for their longest text once, up to the next control on their row or the window's edge,
// and the height of their font.
void MakeRoomForCounter(QLabel* label, int right) {
  label->resize(right - label->x(), std::max(label->height(), label->sizeHint().height()));
}

// The program's icon, from the resources built into this library.
QIcon ProgramIcon() {
  InitWindowResources();
  QIcon icon;
  icon.addFile(QStringLiteral(":/vornakupd/icon-48.png"), QSize(48, 48));
  icon.addFile(QStringLiteral(":/vornakupd/icon-256.png"), QSize(256, 256));
  return icon;
}

}  // namespace

TForm1::TForm1(TUiQueue& ui, const TOptions& options, QWidget* parent)
    : QWidget(parent),
      FUi(ui),
      FOwnLogic(std::make_unique<form::TFormLogic>(ui, options, AsView())),
      FLogic(*FOwnLogic) {
  BuildComponents();
  FLogic.ShowBodyEvents();
  FLogic.FormCreate();
}

TForm1::TForm1(TUiQueue& ui, form::TFormLogic& logic, form::TLateView& late, QWidget* parent)
    : QWidget(parent), FUi(ui), FLogic(logic), FLateView(&late), FShownBefore(true) {
  BuildComponents();
  // What FormCreate and FormShow set is shown now, in the order they set it.
  late.Attach(*this);
}

TForm1::~TForm1() {
  // Normally the close sequence has ended the pass already. If not, the worker must be done with
  // the controls before they go.
  FLogic.EndRunningPass();
  if (FLateView != nullptr) FLateView->Detach();
}

void TForm1::BuildComponents() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Text(kWindowTitle));
  setWindowIcon(ProgramIcon());
  // A single, fixed border with the system menu and the minimise box; no maximise box. Window
  // managers differ in what they read: a fixed size (minimum equal to maximum), the decorations
  // asked for, and the dialog type, which no window manager gives a maximise button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  move(form::kDesignedLeft, form::kDesignedTop);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  setFont(KoreanWindowFont());

  FlatPanel1 = new TFlatPanel(this);
  FlatPanel1->setObjectName(QStringLiteral("FlatPanel1"));
  FlatPanel1->setGeometry(0, 0, kClientWidth, kTopStripHeight);
  FlatPanel1->SetColour(QColor(QRgb{form::kTopStripColour}));

  Checkbox1 = new QCheckBox(FlatPanel1);
  Checkbox1->setObjectName(QStringLiteral("Checkbox1"));
  Place(Checkbox1, form::kCheckbox1Rect);
  connect(Checkbox1, &QCheckBox::toggled, this,
          [this](bool checked) { FLogic.ProtectToggled(checked); });

  Label2 = new QLabel(FlatPanel1);
  Label2->setObjectName(QStringLiteral("Label2"));
  Place(Label2, form::kLabel2Rect);

  dxButton1 = new QPushButton(FlatPanel1);
  dxButton1->setObjectName(QStringLiteral("dxButton1"));
  Place(dxButton1, form::kDxButton1Rect);
  dxButton1->setAutoDefault(false);
  connect(dxButton1, &QPushButton::clicked, this, [this] { FLogic.dxButton1Click(); });
  // The window's one action has the keyboard when it opens (Space presses it; Enter too, below),
  // not the check box, where a Space would change the stored choice unseen. (changeEvent makes
  // the style draw that focus from the start.)
  dxButton1->setFocus(Qt::OtherFocusReason);

  ProUrlLabel1 = new TProUrlLabel(FlatPanel1);
  ProUrlLabel1->setObjectName(QStringLiteral("ProUrlLabel1"));
  Place(ProUrlLabel1, form::kProUrlLabel1Rect);
  ProUrlLabel1->SetUrl(QString::fromStdString(FLogic.Setup().siteUrl));

  Label1 = new QLabel(FlatPanel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Place(Label1, form::kLabel1Rect);

  Label3 = new QLabel(FlatPanel1);
  Label3->setObjectName(QStringLiteral("Label3"));
  Place(Label3, form::kLabel3Rect);

  // The counters change with every file; they are painted at most as often as the log.
  FByteCaption = new TCoalescedCaption(Label1, form::kCaptionIntervalMs, this);
  FCounterCaption = new TCoalescedCaption(Label3, form::kCaptionIntervalMs, this);

  // Minimum 0, maximum 100, position 0, step 1 are the bar's own starting values.
  FlatProgressBar1 = new TXiProgressBar(FlatPanel1);
  FlatProgressBar1->setObjectName(QStringLiteral("FlatProgressBar1"));
  Place(FlatProgressBar1, form::kFlatProgressBar1Rect);

  FlatPanel2 = new TFlatPanel(this);
  FlatPanel2->setObjectName(QStringLiteral("FlatPanel2"));
  FlatPanel2->setGeometry(0, kTopStripHeight, kClientWidth, kClientHeight - kTopStripHeight);

  LogListTm1 = new TLogListTm(FUi, FlatPanel2);
  LogListTm1->setObjectName(QStringLiteral("LogListTm1"));
  // FlatPanel2 begins where the strip ends.
  form::TRect log = form::kLogListTm1Rect;
  log.y -= kTopStripHeight;
  Place(LogListTm1, log);

  for (QWidget* control : std::initializer_list<QWidget*>{dxButton1, Checkbox1, LogListTm1}) {
    control->installEventFilter(this);
  }
  // The folder a pass updates, shown without moving a control: as the tip of the controls a
  // player looks at before the first pass. (The log's lines are the pass's report, read line by
  // line.)
  const QString folderTip = QFile::decodeName(
      QByteArray::fromStdString(FolderTipText(FLogic.Setup().programDir, FLogic.Setup().koreanUi)));
  dxButton1->setToolTip(folderTip);
  LogListTm1->setToolTip(folderTip);

  Timer1.setParent(this);
  Timer1.setObjectName(QStringLiteral("Timer1"));
  Timer1.setInterval(form::TFormLogic::kCloseTimerMs);
  Timer1.setSingleShot(false);
  // 100 ms as said: a coarse timer may fire up to 5 % early or late.
  Timer1.setTimerType(Qt::PreciseTimer);
  connect(&Timer1, &QTimer::timeout, this, [this] { FLogic.Timer1Timer(); });
}

void TForm1::FitCounters() {
  Label1->setText(Text(kInitialByteCaption));
  Label3->setText(Text(kInitialCounterCaption));
  MakeRoomForCounter(Label1, form::kByteCounterRight);
  MakeRoomForCounter(Label3, form::kEntryCounterRight);
}

void TForm1::FitLinkLabel() {
  // Sized to its text like the other labels, but tall enough for the underline too: some fallback
  // fonts draw it below their descent.
  ProUrlLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  const QFontMetrics metrics(ProUrlLabel1->font());
  const QSize fit = ProUrlLabel1->sizeHint();
  const int underlineBottom = metrics.ascent() + metrics.underlinePos() + metrics.lineWidth();
  ProUrlLabel1->resize(fit.width(), std::max(fit.height(), underlineBottom + 1));
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Restoring a minimised window is no new show.
  if (event->spontaneous()) return;
  KeepOnScreen();
  if (FShownBefore) {
    FShownBefore = false;
    return;
  }
  FLogic.FormShow();
}

void TForm1::KeepOnScreen() {
  const QScreen* shownOn = screen();
  if (shownOn == nullptr) return;
  const QRect area = shownOn->availableGeometry();
  const QRect frame = frameGeometry();
  const form::TRect placed =
      form::PlaceInside({frame.x(), frame.y(), frame.width(), frame.height()},
                        {area.x(), area.y(), area.width(), area.height()});
  if (placed.x != frame.x() || placed.y != frame.y()) move(placed.x, placed.y);
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The style draws a focus only once the keyboard has moved it, and activating the window
  // counts as no such move: on the first activation the window says the keyboard is in use, so
  // that the focused button shows it at once.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !FFocusShown) {
    FFocusShown = true;
    setAttribute(Qt::WA_KeyboardFocusChange);
    if (QWidget* focused = focusWidget()) focused->update();
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Enter presses the window's one button as Space does, wherever the keyboard is (a push button
  // outside a dialog's default handling takes only Space, and the check box and the log none):
  // the button is the window's default, as in a dialog.
  const bool keyboardControl =
      watched == dxButton1 || watched == Checkbox1 || watched == LogListTm1;
  if (keyboardControl && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      dxButton1->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::BringToFront() {
  ++FBroughtToFront;
  if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Only the first close request runs the sequence; the logic sees to that.
  FLogic.FormClose();
  event->accept();
}

void TForm1::SetWindowFont(bool korean) {
  setFont(korean ? KoreanWindowFont() : EnglishWindowFont());
  // Captions are sized to their text, which the font has just changed.
  FitCounters();
  FitLinkLabel();
}

void TForm1::SetButtonCaption(const std::string& text) {
  dxButton1->setText(QString::fromStdString(text));
}

void TForm1::SetProtectCaption(const std::string& text) {
  Checkbox1->setText(QString::fromStdString(text));
}

void TForm1::SetAutoCaption(const std::string& text) {
  SetCaption(Label2, QString::fromStdString(text));
}

void TForm1::SetProtectChecked(bool checked) {
  Checkbox1->setChecked(checked);
}

void TForm1::SetByteCounter(const std::string& text) {
  FByteCaption->Set(QString::fromStdString(text));
}

void TForm1::SetEntryCounter(const std::string& text) {
  FCounterCaption->Set(QString::fromStdString(text));
}

void TForm1::FlushCounters() {
  FByteCaption->Flush();
  FCounterCaption->Flush();
}

void TForm1::SetProgressMax(int maximum) {
  FlatProgressBar1->SetMax(maximum);
}

void TForm1::SetProgressMin(int minimum) {
  FlatProgressBar1->SetMin(minimum);
}

void TForm1::SetProgressPosition(int position) {
  FlatProgressBar1->SetPosition(position);
}

void TForm1::StepProgressBar() {
  FlatProgressBar1->StepIt();
}

void TForm1::AddLogLine(TColor colour, const std::string& text) {
  LogListTm1->AddLine(colour, text);
}

void TForm1::ReplaceLogLine(int index, TColor colour, const std::string& text) {
  LogListTm1->ReplaceLine(index, colour, text);
}

void TForm1::SetCloseTimer(bool enabled) {
  if (enabled) {
    Timer1.start();
  } else {
    Timer1.stop();
  }
}

void TForm1::CloseWindow() {
  close();
}

void TForm1::ServeEventsUntil(const std::function<bool()>& done) {
  // The worker's handed-over calls and the job's last steps arrive as Qt events (the queue's
  // wake), and every change of the condition is followed by one.
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace vornak
