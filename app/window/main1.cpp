#include "app/window/main1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QPalette>
#include <QShowEvent>
#include <algorithm>
#include <exception>

#include "app/game_launch.h"
#include "app/game_lookup.h"
#include "app/settings.h"
#include "app/window/window_fonts.h"

namespace vornak {
namespace {

constexpr int kClientWidth = 562;
constexpr int kClientHeight = 302;
constexpr int kTopStripHeight = 113;
constexpr int kButtonHeight = 25;
constexpr int kCloseTimerMs = 100;
constexpr QRgb kTopStripColour = 0xFEEDE2;
// Where the byte counter's row is free up to (the entry counter begins at 482).
constexpr int kByteCounterRight = 470;

QString Text(const char* utf8) {
  return QString::fromUtf8(utf8);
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

}  // namespace

TForm1::TForm1(TUiQueue& ui, const TOptions& options, QWidget* parent)
    : QWidget(parent),
      TUpdateSession(ui, MakeSessionSetup(options)),
      FSettingsPath(Setup().programDir + kSettingsFileName) {
  // The client raises its body events on the worker that runs Get; the window shows them on the
  // UI thread, in order, like every other change to what it shows. (The console has no byte
  // counter and leaves them unset: a large download would otherwise post a call for every read.)
  HttpCli1.OnDocBegin = [this] { FUi.Post([this] { HttpCli1DocBegin(); }); };
  HttpCli1.OnDocData = [this](const char*, std::size_t length) {
    FUi.Post([this, length] { HttpCli1DocData(length); });
  };
  BuildComponents();
  FormCreate(options);
}

TForm1::~TForm1() {
  // Normally the close sequence has ended the pass already. If not, the worker must be done with
  // this object before it goes: the pass stops at its next check, and its handed-over calls run
  // here meanwhile.
  if (PassRunning()) {
    RequestStop();
    FUi.WaitUntil([this] { return FWorker.load() == nullptr && Idle(); });
  }
}

void TForm1::BuildComponents() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Text(kWindowTitle));
  // A single, fixed border with the system menu and the minimise box; no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(kClientWidth, kClientHeight);
  move(226, 240);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, colours.color(QPalette::Button));
  setPalette(colours);
  setAutoFillBackground(true);
  setFont(KoreanWindowFont());

  FlatPanel1 = new TFlatPanel(this);
  FlatPanel1->setObjectName(QStringLiteral("FlatPanel1"));
  FlatPanel1->setGeometry(0, 0, kClientWidth, kTopStripHeight);
  FlatPanel1->SetColour(QColor(kTopStripColour));

  Checkbox1 = new QCheckBox(FlatPanel1);
  Checkbox1->setObjectName(QStringLiteral("Checkbox1"));
  Checkbox1->setGeometry(16, 8, 329, 17);
  connect(Checkbox1, &QCheckBox::toggled, this, [this](bool checked) { FProtect = checked; });

  Label2 = new QLabel(FlatPanel1);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(392, 10, 123, 12);

  dxButton1 = new QPushButton(FlatPanel1);
  dxButton1->setObjectName(QStringLiteral("dxButton1"));
  dxButton1->setGeometry(31, 34, 122, kButtonHeight);
  dxButton1->setAutoDefault(false);
  connect(dxButton1, &QPushButton::clicked, this, [this] { dxButton1Click(); });

  ProUrlLabel1 = new TProUrlLabel(FlatPanel1);
  ProUrlLabel1->setObjectName(QStringLiteral("ProUrlLabel1"));
  ProUrlLabel1->setGeometry(408, 48, 140, 13);
  ProUrlLabel1->SetUrl(QStringLiteral(VORNAK_SITE_URL));

  Label1 = new QLabel(FlatPanel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(19, 74, 42, 12);

  Label3 = new QLabel(FlatPanel1);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setGeometry(482, 77, 30, 12);

  // The counters change with every file; they are painted at most as often as the log.
  FByteCaption = new TCoalescedCaption(Label1, TLogListTm::kRepaintIntervalMs, this);
  FCounterCaption = new TCoalescedCaption(Label3, TLogListTm::kRepaintIntervalMs, this);

  // Minimum 0, maximum 100, position 0, step 1 are the bar's own starting values.
  FlatProgressBar1 = new TXiProgressBar(FlatPanel1);
  FlatProgressBar1->setObjectName(QStringLiteral("FlatProgressBar1"));
  FlatProgressBar1->setGeometry(8, 96, 545, 12);

  FlatPanel2 = new TFlatPanel(this);
  FlatPanel2->setObjectName(QStringLiteral("FlatPanel2"));
  FlatPanel2->setGeometry(0, kTopStripHeight, kClientWidth, kClientHeight - kTopStripHeight);

  LogListTm1 = new TLogListTm(FUi, FlatPanel2);
  LogListTm1->setObjectName(QStringLiteral("LogListTm1"));
  LogListTm1->setGeometry(1, 1, kClientWidth - 2, kClientHeight - kTopStripHeight - 2);

  Timer1.setParent(this);
  Timer1.setObjectName(QStringLiteral("Timer1"));
  Timer1.setInterval(kCloseTimerMs);
  Timer1.setSingleShot(false);
  connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TForm1::FormCreate(const TOptions& options) {
  // The language was fixed by the session from the system language; FWorker, FAutoRun and
  // FAutoUpdate start clear.
  FWorker = nullptr;
  FAutoRun = false;
  FAutoUpdate = false;
  if (!Setup().koreanUi) setFont(EnglishWindowFont());
  Checkbox1->setText(Text(Texts().protectCaption));
  SetCaption(Label2, Text(Texts().autoCaption));
  dxButton1->setText(Text(Texts().idleCaption));
  Label1->setText(Text(kInitialByteCaption));
  Label3->setText(Text(kInitialCounterCaption));
  MakeRoomForCounter(Label1, kByteCounterRight);
  MakeRoomForCounter(Label3, kClientWidth);
  FitLinkLabel();

  Checkbox1->setChecked(LoadSettings(FSettingsPath));
  FProtect = Checkbox1->isChecked();
  FUserBreak = false;

  // The switches; "/FETISH" comes after the stored choice, so it can only turn protection on.
  if (options.Auto) FAutoUpdate = true;
  if (options.Fetish) Checkbox1->setChecked(true);
  if (options.AutoRun) FAutoRun = true;

  FGamePath = FindGameExecutable();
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
  if (!event->spontaneous()) FormShow();
}

void TForm1::FormShow() {
  if (FAutoUpdate) dxButton1->click();
}

bool TForm1::HasIdleCaption() const {
  const QString caption = dxButton1->text();
  return caption == Text(kKoreanTexts.idleCaption) || caption == Text(kEnglishTexts.idleCaption);
}

void TForm1::dxButton1Click() {
  // While the window closes, its controls start nothing.
  if (FCloseStarted) return;
  if (HasIdleCaption()) {
    // No thread is made while the previous job is still ending: the caption then stays idle.
    if (StartPass()) dxButton1->setText(Text(Texts().runningCaption));
    FlatProgressBar1->SetPosition(0);
  } else {
    RequestStop();
  }
}

void TForm1::AddLine(TColor colour, const std::string& text) {
  LogListTm1->AddLine(colour, text);
}

void TForm1::ReplaceLine(int index, TColor colour, const std::string& text) {
  LogListTm1->ReplaceLine(index, colour, text);
}

int TForm1::LineCount() {
  return LogListTm1->LineCount();
}

void TForm1::IncLabel(worker::TAloneThread* Thread) {
  if (Thread == nullptr) return;
  FCounterCaption->Set(QString::fromStdString(CounterText()));
}

void TForm1::StepProgress() {
  FlatProgressBar1->StepIt();
}

void TForm1::ApplyProgressRange(int maximum, int minimum, int position) {
  // In this order, each under the bar's own rules (a refused value keeps the old one).
  FlatProgressBar1->SetMax(maximum);
  FlatProgressBar1->SetMin(minimum);
  FlatProgressBar1->SetPosition(position);
}

void TForm1::HttpCli1DocBegin() {
  FBytesReceived = 0;
}

void TForm1::HttpCli1DocData(std::size_t length) {
  // Wraps as the 32-bit count always did; a body is never larger than 2 GiB.
  FBytesReceived = static_cast<std::int32_t>(static_cast<std::uint32_t>(FBytesReceived) +
                                             static_cast<std::uint32_t>(length));
  if (worker::TAloneThread* thread = FWorker.load()) {
    thread->Sync([this](worker::TAloneThread& t) { OnDataRead(&t); });
  } else if (!FUserBreak) {
    // The body events reach this thread through the queue, behind the worker: the last pieces
    // of the last body may be counted here after the job has already let go of its thread. They
    // are still shown, unless a stop was asked for (as Sync would skip them then).
    OnDataRead(nullptr);
  }
}

void TForm1::OnDataRead(worker::TAloneThread* /*Thread*/) {
  FByteCaption->Set(QString::number(FBytesReceived) + Text(Texts().byteSuffix));
}

void TForm1::JobEnded() {
  // The counters show their last values once the pass is over.
  FByteCaption->Flush();
  FCounterCaption->Flush();
  if (FAutoUpdate || FAutoRun) Timer1.start();
  dxButton1->setText(Text(Texts().idleCaption));
}

void TForm1::Timer1Timer() {
  Timer1.stop();
  close();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Only the first close request runs the sequence; a later one (the close timer after the user
  // closed the window, or the other way round) finds the window closed already.
  if (!FCloseStarted) {
    FCloseStarted = true;
    FormClose();
  }
  event->accept();
}

bool TForm1::PassRunning() const {
  return FWorker.load() != nullptr || !Idle();
}

void TForm1::WaitForJobEnd() {
  // The worker's handed-over calls and the job's last steps arrive as Qt events (the queue's
  // wake), and every change of the condition below is followed by one.
  while (!(FWorker.load() == nullptr && Idle())) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

void TForm1::FormClose() {
  const bool running = PassRunning();
  if (running) FUserBreak = true;
  try {
    // The worker is told to stop before the transfer is aborted, for the reason RequestStop gives.
    OneThread1.Stop(false);
    try {
      HttpCli1.Abort();
    } catch (...) {
    }
    if (running) WaitForJobEnd();
    ReleaseUpdateList();
    SaveSettings(FSettingsPath, Checkbox1->isChecked());
  } catch (...) {
    // Nothing that goes wrong while closing is shown: the window is going away. The launch
    // check below still runs.
  }
  if (FAutoRun && FAutoUpdate && !FGamePath.empty()) {
    try {
      LaunchGame(FGamePath);
    } catch (...) {
      // The launch's result is not checked.
    }
  }
}

}  // namespace vornak
