// The main window as a user meets it: whole passes run in the window against a scripted server
// on 127.0.0.1, each with its own add-on folder (--dir) and, where the game matters, a Wine
// prefix whose App Paths name a stand-in game that writes a marker file. Controls are found by
// their object names; every wait is a bounded loop over the Qt event loop.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/form/form_logic.h"
#include "app/form/late_view.h"
#include "app/options.h"
#include "app/settings.h"
#include "app/window/flat_panel.h"
#include "app/window/link_label.h"
#include "app/window/log_view.h"
#include "app/window/main1.h"
#include "app/window/progress_bar.h"
#include "app/window/queue_pump.h"
#include "platform/process/game_launch.h"
#include "platform/threads/processor_affinity.h"
#include "platform/uiqueue/ui_queue.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_server.h"

using namespace vornak;

// Readable values in failure messages.
namespace QTest {
template <>
char* toString(const std::string& text) {
  return QTest::toString(QString::fromStdString(text));
}
template <>
char* toString(const std::optional<std::string>& text) {
  return text ? QTest::toString(QString::fromStdString(*text)) : qstrdup("(none)");
}
template <>
char* toString(const std::vector<std::string>& lines) {
  QStringList quoted;
  for (const std::string& line : lines) quoted << "\"" + QString::fromStdString(line) + "\"";
  return QTest::toString("[" + quoted.join(", ") + "]");
}
}  // namespace QTest
using test::ReadBytes;
using test::TScratchDir;
using test::TScriptedServer;
using test::WriteBytes;

namespace {

constexpr int kWaitMs = 60000;
const std::string kOpening = "Download Update information files...";
constexpr const char* kListRoute = "/POI_files/extrafile_list.xml";

// Environment variables changed for one test and put back afterwards.
class TEnvGuard {
 public:
  TEnvGuard() = default;
  TEnvGuard(const TEnvGuard&) = delete;
  TEnvGuard& operator=(const TEnvGuard&) = delete;
  ~TEnvGuard() {
    for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
      if (it->wasSet) {
        qputenv(it->name.c_str(), it->value);
      } else {
        qunsetenv(it->name.c_str());
      }
    }
  }
  void Set(const char* name, const std::string& value) {
    Remember(name);
    qputenv(name, QByteArray::fromStdString(value));
  }
  void Unset(const char* name) {
    Remember(name);
    qunsetenv(name);
  }
  // The system language as the program reads it.
  void Language(const std::string& lang) {
    Set("LANG", lang);
    Unset("LC_ALL");
    Unset("LC_MESSAGES");
  }

 private:
  struct TSaved {
    std::string name;
    bool wasSet;
    QByteArray value;
  };
  void Remember(const char* name) {
    for (const TSaved& saved : FSaved) {
      if (saved.name == name) return;
    }
    FSaved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
  }
  std::vector<TSaved> FSaved;
};

// One file of a served add-on: its list entry and the path the pass asks the server for.
struct TServedFile {
  std::string localPath;  // LocalPath and ServerPath of the entry, e.g. "images/maps/"
  std::string fileName;
  std::string route;  // the request path, with the file name escaped as the pass escapes it
  std::string body;
};

std::string Md5Hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

std::string ListXml(const std::vector<TServedFile>& files) {
  std::string xml = "<?xml version=\"1.0\"?>\n<Files>\n";
  for (const TServedFile& file : files) {
    xml += "  <File><FileName>" + file.fileName + "</FileName><Name>" + file.fileName +
           "</Name><MD5>" + Md5Hex(file.body) +
           "</MD5><Modified>2024-05-01T10:00:00Z</Modified><Size>" +
           std::to_string(file.body.size()) + "</Size><LocalPath>" + file.localPath +
           "</LocalPath><ServerPath>" + file.localPath + "</ServerPath></File>\n";
  }
  return xml + "</Files>\n";
}

// Serves the list of `files` and each file's body.
void ServeSite(TScriptedServer& server, const std::vector<TServedFile>& files) {
  server.Route(kListRoute, test::SendAndClose(test::LengthResponse("200 OK", ListXml(files))));
  for (const TServedFile& file : files) {
    server.Route(file.route, test::SendAndClose(test::LengthResponse("200 OK", file.body)));
  }
}

std::string BaseOf(const TScriptedServer& server) {
  return server.Url("/POI_files/");
}

std::string DownBase() {
  return "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/POI_files/";
}

const TServedFile kMap{"images/maps/", "antonica", "/POI_files/images/maps/antonica",
                       std::string(3000, 'm')};
const TServedFile kLayout{"", "eq2ui_mainhud_map.xml", "/POI_files/eq2ui%5Fmainhud%5Fmap%2Exml",
                          "<Page Name='Map'/>\n"};
// A file whose transfer stops after 10 of its 100 bytes and then hangs.
const TServedFile kStalled{"images/maps/", "stalled", "/POI_files/images/maps/stalled",
                           std::string(100, 's')};
test::TServerAction StallAfterTenBytes() {
  return test::Stall("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(10, 's'));
}

// A window over its own queue, made from a command line as the program would.
struct TWindow {
  explicit TWindow(const std::vector<std::string>& args)
      : pump(queue), form(queue, ParseOptions(args)) {}
  TUiQueue queue;
  TQtQueuePump pump;
  TForm1 form;

  template <typename T>
  T* Find(const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
  }
  QPushButton* Button() { return Find<QPushButton>("dxButton1"); }
  QString Caption() { return Button()->text(); }
  TLogListTm* Log() { return Find<TLogListTm>("LogListTm1"); }
  QString LabelText(const char* name) { return Find<QLabel>(name)->text(); }

  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < Log()->ShownLineCount(); ++i) lines.push_back(Log()->LineText(i));
    return lines;
  }
  std::string LastLine() {
    const int count = Log()->ShownLineCount();
    return count == 0 ? std::string() : Log()->LineText(count - 1);
  }
  // The job has ended, its last steps have run and the worker is idle.
  bool PassEnded() { return !form.Logic().PassRunning(); }
  void Click() { QTest::mouseClick(Button(), Qt::LeftButton); }
};

std::vector<std::string> Args(const TScratchDir& addon, const std::string& base,
                              std::vector<std::string> switches = {}) {
  switches.push_back("--dir=" + addon.path());
  switches.push_back("--server=" + base);
  return switches;
}

// A stand-in for the game: a script that appends "started $VORNAK_RUN_ID" to a marker file,
// registered under App Paths in a Wine prefix of its own.
struct TStandInGame {
  TStandInGame() {
    std::filesystem::create_directories(prefix);
    WriteBytes(program, "#!/bin/sh\necho \"started $VORNAK_RUN_ID\" >> \"" + marker + "\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    WriteBytes(prefix + "/system.reg",
               "WINE REGISTRY Version 2\n"
               ";; All keys relative to REGISTRY\\\\Machine\n\n"
               "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\App "
               "Paths\\\\EverQuest2.exe] 1797322229\n"
               "#time=1dd8c6bbfd4a382\n"
               "@=\"" +
                   program + "\"\n");
  }
  std::string Marker() const { return ReadBytes(marker).value_or(""); }

  TScratchDir dir;
  const std::string prefix = dir / "wineprefix";
  const std::string marker = dir / "game started";
  const std::string program = dir / "the game; $(x) 'q'";
};

// Whether some row of the picture is a line in the link's blue across most of its width.
bool HasUnderline(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    int blue = 0;
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      if (qBlue(pixel) > 200 && qRed(pixel) < 120 && qGreen(pixel) < 120) ++blue;
    }
    if (blue * 10 >= image.width() * 8) return true;
  }
  return false;
}

std::vector<std::string> StoredSettings(const TScratchDir& addon) {
  const std::string text = ReadBytes(addon / "vornakupd.ini").value_or("");
  std::vector<std::string> words;
  for (const QString& word :
       QString::fromStdString(text).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
    words.push_back(word.toStdString());
  }
  return words;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // No test may find the game of the machine it runs on.
  TScratchDir FNoGame;
  TEnvGuard FEnv;

 private slots:
  void initTestCase() {
    FEnv.Set("WINEPREFIX", FNoGame.path());
    FEnv.Language("C");
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void init() { FEnv.Language("C"); }

  void ComponentsSitWhereTheLayoutPutsThem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");  // a width or height of -1: sized to its caption
    QTest::newRow("top strip") << "FlatPanel1" << QRect(0, 0, 562, 113);
    QTest::newRow("check box") << "Checkbox1" << QRect(16, 8, 329, 17);
    QTest::newRow("auto label") << "Label2" << QRect(392, 10, -1, -1);
    QTest::newRow("button") << "dxButton1" << QRect(31, 34, 122, -1);
    QTest::newRow("link") << "ProUrlLabel1" << QRect(408, 48, -1, -1);
    QTest::newRow("byte counter") << "Label1" << QRect(19, 74, -1, -1);
    QTest::newRow("entry counter") << "Label3" << QRect(482, 77, -1, -1);
    QTest::newRow("progress bar") << "FlatProgressBar1" << QRect(8, 96, 545, 12);
    QTest::newRow("log frame") << "FlatPanel2" << QRect(0, 113, 562, 189);
    QTest::newRow("log") << "LogListTm1" << QRect(1, 1, 560, 187);
  }
  void ComponentsSitWhereTheLayoutPutsThem() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    TScratchDir addon;
    TWindow w(Args(addon, DownBase()));
    auto* widget = w.form.findChild<QWidget*>(name);
    QVERIFY2(widget != nullptr, qPrintable(name));
    QCOMPARE(widget->pos(), geometry.topLeft());
    if (geometry.width() >= 0) QCOMPARE(widget->width(), geometry.width());
    if (geometry.height() >= 0) QCOMPARE(widget->height(), geometry.height());
    // Every control lies inside the client area.
    const QRect inWindow(widget->mapTo(&w.form, QPoint(0, 0)), widget->size());
    QVERIFY2(w.form.rect().contains(inWindow), qPrintable(name));
  }

  void TheWindowIsFixedWithItsOwnTitleColoursAndTimer() {
    TScratchDir addon;
    const std::string server = DownBase();
    TWindow w(Args(addon, server));
    QCOMPARE(w.form.windowTitle(), QStringLiteral("VORNAK Updater  1.0 beta 17"));
    QCOMPARE(w.form.size(), QSize(562, 302));
    QCOMPARE(w.form.minimumSize(), QSize(562, 302));
    QCOMPARE(w.form.maximumSize(), QSize(562, 302));
    QCOMPARE(w.form.pos(), QPoint(226, 240));
    const Qt::WindowFlags flags = w.form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.Find<TFlatPanel>("FlatPanel1")->Colour(), QColor(0xFEEDE2));
    const TXiProgressBar* bar = w.Find<TXiProgressBar>("FlatProgressBar1");
    QCOMPARE(bar->Min(), 0);
    QCOMPARE(bar->Max(), 100);
    QCOMPARE(bar->Position(), 0);
    QCOMPARE(bar->Step(), 1);
    auto* timer = w.Find<QTimer>("Timer1");
    QVERIFY(timer != nullptr);
    QCOMPARE(timer->interval(), 100);
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    QVERIFY(!timer->isActive());
    QVERIFY(w.form.Logic().OneThread1.NoCreateOnRun);
    // Every processor the program may use, not processor 0 alone.
    QCOMPARE(w.form.Logic().OneThread1.AffinityMask, ProcessorMaskOfProgram());
    // This build names the placeholder site: the link shows the site of the server in use.
    const std::string site = server.substr(0, server.find("/POI_files/") + 1);
    QCOMPARE(w.Find<TProUrlLabel>("ProUrlLabel1")->Url(), QString::fromStdString(site));
    // The add-on folder a pass updates is the tip of the button and the log.
    const QString tip = QString::fromStdString("Updates the add-on folder " + addon.path() + "/");
    QCOMPARE(w.Find<QPushButton>("dxButton1")->toolTip(), tip);
    QCOMPARE(w.Find<TLogListTm>("LogListTm1")->toolTip(), tip);
  }

  void CaptionsFollowTheSystemLanguage_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("idle");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("protect");
    QTest::addColumn<QString>("autoLabel");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("done");
    QTest::newRow("English") << "C"
                             << "MS Sans Serif"
                             << "Update"
                             << "Stop"
                             << "Prevent updating \"eq2ui_mainhud_map.xml\" (/FETISH)"
                             << "/AUTO : Automatic update"
                             << "3000 Bytes"
                             << "Done.";
    QTest::newRow("English, German locale")
        << "de_DE.UTF-8"
        << "MS Sans Serif"
        << "Update"
        << "Stop"
        << "Prevent updating \"eq2ui_mainhud_map.xml\" (/FETISH)"
        << "/AUTO : Automatic update"
        << "3000 Bytes"
        << "Done.";
    QTest::newRow("Korean") << "ko_KR.UTF-8"
                            << "굴림"
                            << "업데이트"
                            << "중단"
                            << "\"eq2ui_mainhud_map.xml\"을 수정하지 않음 (/FETISH)"
                            << "/AUTO : 자동업데이트"
                            << "3000 바이트"
                            << "업데이트 완료.";
  }
  void CaptionsFollowTheSystemLanguage() {
    QFETCH(QString, lang);
    QFETCH(QString, family);
    QFETCH(QString, idle);
    QFETCH(QString, running);
    QFETCH(QString, protect);
    QFETCH(QString, autoLabel);
    QFETCH(QString, bytes);
    QFETCH(QString, done);
    FEnv.Language(lang.toStdString());
    TScriptedServer server;
    ServeSite(server, {kMap});
    TScratchDir addon;
    TWindow w(Args(addon, BaseOf(server)));

    QCOMPARE(w.form.font().families().value(0), family);
    QCOMPARE(w.Caption(), idle);
    QCOMPARE(w.Find<QCheckBox>("Checkbox1")->text(), protect);
    QCOMPARE(w.LabelText("Label2"), autoLabel);
    QCOMPARE(w.LabelText("Label1"), QStringLiteral("0 Bytes"));
    QCOMPARE(w.LabelText("Label3"), QStringLiteral("0 of 0"));

    w.form.show();
    // The job is held at its start, so that the running caption is there to be read.
    std::promise<void> gate;
    w.form.Logic().OneThread1.testSeam.beforeBody = [opened = gate.get_future().share()] {
      opened.wait_for(std::chrono::seconds(60));
    };
    w.Click();
    QCOMPARE(w.Caption(), running);
    gate.set_value();
    QTRY_VERIFY_WITH_TIMEOUT(w.PassEnded(), kWaitMs);
    QCOMPARE(w.Caption(), idle);
    QCOMPARE(w.LabelText("Label1"), bytes);
    QCOMPARE(w.LabelText("Label3"), QStringLiteral("1 of 1"));
    QCOMPARE(QString::fromStdString(w.LastLine()), done);
    QVERIFY(w.form.isVisible());
  }

  // The link's own font is seldom installed; whichever font stands in for it (the Korean
  // systems' choice draws its underline below its descent), the underline stays inside the label.
  void TheLinkIsUnderlinedWhicheverFontStandsIn_data() {
    QTest::addColumn<QString>("standIn");
    QTest::newRow("DejaVu Sans") << "DejaVu Sans";
    QTest::newRow("NanumGothic") << "NanumGothic";
  }
  void TheLinkIsUnderlinedWhicheverFontStandsIn() {
    QFETCH(QString, standIn);
    const QString linkFamily = QStringLiteral("MS Sans Serif");
    const QStringList before = QFont::substitutes(linkFamily);
    QFont::removeSubstitutions(linkFamily);
    QFont::insertSubstitution(linkFamily, standIn);
    TScratchDir addon;
    auto w = std::make_unique<TWindow>(Args(addon, DownBase()));
    auto* link = w->Find<TProUrlLabel>("ProUrlLabel1");
    const QString family = QFontInfo(link->font()).family();
    const bool underlined = HasUnderline(link->grab().toImage());
    w.reset();
    QFont::removeSubstitutions(linkFamily);
    QFont::insertSubstitutions(linkFamily, before);
    QCOMPARE(family, standIn);
    QVERIFY(underlined);
  }

  void LowerCaseSwitchesStartAPassProtectTheLayoutAndClose() {
    TScriptedServer server;
    ServeSite(server, {kLayout, kMap});
    TScratchDir addon;
    WriteBytes(addon / "eq2ui_mainhud_map.xml", "the user's own layout");
    TWindow w(Args(addon, BaseOf(server), {"/auto", "/fetish"}));
    QVERIFY(w.Find<QCheckBox>("Checkbox1")->isChecked());

    w.form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!w.form.isVisible(), kWaitMs);
    QVERIFY(w.PassEnded());

    const std::string dir = addon.path() + "/";
    const std::vector<std::string> expected = {
        kOpening,
        dir + "eq2ui_mainhud_map.xml - Protected",
        dir + "images/maps/antonica - Updated",
        "Done.",
    };
    QCOMPARE(w.Lines(), expected);
    QCOMPARE(w.Log()->LineColour(1), 0x777700u);
    QCOMPARE(ReadBytes(addon / "eq2ui_mainhud_map.xml"),
             std::optional<std::string>("the user's own layout"));
    QCOMPARE(ReadBytes(addon / "images/maps/antonica"), std::optional<std::string>(kMap.body));
    QCOMPARE(StoredSettings(addon), (std::vector<std::string>{"[CONFIG]", "FETISH=1"}));
  }

  // The program starts its pass while the toolkit is still starting: the logic runs FormCreate
  // and FormShow over a view that keeps what they show, and the window made afterwards shows it
  // all, as if it had been there from the start.
  void APassStartedBeforeTheWindowShowsAsIfTheWindowStartedIt() {
    TScriptedServer server;
    ServeSite(server, {kLayout, kMap});
    TScratchDir addon;
    WriteBytes(addon / "eq2ui_mainhud_map.xml", "the user's own layout");
    TUiQueue queue;
    form::TLateView late;
    form::TFormLogic logic(queue, ParseOptions(Args(addon, BaseOf(server), {"/auto", "/fetish"})),
                           late);
    logic.ShowBodyEvents();
    logic.FormCreate();
    logic.FormShow();
    QCOMPARE(logic.ButtonState(), form::TButtonState::Running);
    // The pass does its work with no window to report to: nothing is handed over yet.
    QTRY_COMPARE_WITH_TIMEOUT(ReadBytes(addon / "images/maps/antonica"),
                              std::optional<std::string>(kMap.body), kWaitMs);

    TQtQueuePump pump(queue);
    TForm1 form(queue, logic, late);
    QVERIFY(late.Attached());
    QVERIFY(form.findChild<QCheckBox*>("Checkbox1")->isChecked());
    QCOMPARE(form.findChild<QPushButton*>("dxButton1")->text(), QStringLiteral("Stop"));
    // Being shown runs no second FormShow: one pass, one list request.
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), kWaitMs);
    QVERIFY(!logic.PassRunning());
    const auto* log = form.findChild<TLogListTm*>("LogListTm1");
    std::vector<std::string> lines;
    for (int i = 0; i < log->ShownLineCount(); ++i) lines.push_back(log->LineText(i));
    const std::string dir = addon.path() + "/";
    QCOMPARE(lines, (std::vector<std::string>{kOpening, dir + "eq2ui_mainhud_map.xml - Protected",
                                              dir + "images/maps/antonica - Updated", "Done."}));
    const std::vector<std::string> requests = server.Requests();
    QCOMPARE(std::count_if(requests.begin(), requests.end(),
                           [](const std::string& head) {
                             return head.find("extrafile_list.xml") != std::string::npos;
                           }),
             1);
    QCOMPARE(StoredSettings(addon), (std::vector<std::string>{"[CONFIG]", "FETISH=1"}));
  }

  void AutoWithTheServerDownSaysWhyInRedAndStaysOpen() {
    TScratchDir addon;
    const std::string base = DownBase();
    TWindow w(Args(addon, base, {"/AUTO"}));
    w.form.show();
    // The pass started by itself: its opening line is there, and the reason follows it.
    QTRY_VERIFY_WITH_TIMEOUT(w.PassEnded() && w.form.Logic().LineCount() > 0, kWaitMs);
    QCOMPARE(w.Caption(), QStringLiteral("Update"));
    QCOMPARE(w.Lines(),
             (std::vector<std::string>{
                 kOpening, base + "extrafile_list.xml - Connection refused (Error #111)"}));
    QCOMPARE(w.Log()->LineColour(0), 0x77FF00u);
    QCOMPARE(w.Log()->LineColour(1), 0xFF0000u);
    // The close timer was not started, so the window stays.
    QVERIFY(!w.form.Timer1.isActive());
    QVERIFY(w.form.isVisible());
    QVERIFY(!w.form.Logic().AutoMode());
  }

  // The runs that must not launch the game come first, so that a wrong launch would leave its
  // line in the marker before the clean run's.
  void TheGameStartsOnlyAfterACleanPassWithBothSwitches() {
    TStandInGame game;
    FEnv.Set("WINEPREFIX", game.prefix);
    TScriptedServer good;
    ServeSite(good, {kMap});
    TScriptedServer failing;  // the file's request is closed at once without an answer
    failing.Route(kListRoute, test::SendAndClose(test::LengthResponse("200 OK", ListXml({kMap}))));

    struct TRun {
      const char* id;
      std::vector<std::string> switches;
      std::string base;
      bool startsByItself;
    };
    const std::vector<TRun> runs = {
        {"autorun-alone", {"/AUTORUN"}, BaseOf(good), false},
        {"auto-alone", {"/AUTO"}, BaseOf(good), true},
        {"failed-list-fetch", {"/AUTO", "/AUTORUN"}, DownBase(), true},
        {"failed-download", {"/AUTO", "/AUTORUN"}, BaseOf(failing), true},
        {"clean", {"/auto", "/autorun"}, BaseOf(good), true},
    };
    std::unique_ptr<TScratchDir> addon;
    std::unique_ptr<TWindow> w;
    for (const TRun& run : runs) {
      FEnv.Set("VORNAK_RUN_ID", run.id);
      w.reset();
      addon = std::make_unique<TScratchDir>();
      w = std::make_unique<TWindow>(Args(*addon, run.base, run.switches));
      QCOMPARE(w->form.Logic().GamePath(), game.program);
      w->form.show();
      if (!run.startsByItself) {
        // Nothing started by itself.
        QVERIFY2(w->Caption() == QStringLiteral("Update"), run.id);
        QVERIFY2(w->form.Logic().OneThread1.IsIdle(), run.id);
        QCOMPARE(w->form.Logic().LineCount(), 0);
        w->Click();
      }
      // Each of these passes ends with the window closing by itself.
      QTRY_VERIFY2_WITH_TIMEOUT(!w->form.isVisible(), run.id, kWaitMs);
      QVERIFY2(w->PassEnded(), run.id);
      QVERIFY2(w->form.Logic().LineCount() > 0, run.id);
    }
    QTRY_VERIFY_WITH_TIMEOUT(game.Marker().find("started clean") != std::string::npos, kWaitMs);
    QCOMPARE(game.Marker(), std::string("started clean\n"));

    // A second close request (the user's, after the close timer's) runs nothing again.
    FEnv.Set("VORNAK_RUN_ID", "again");
    w->form.close();
    // Where the toolkit itself lets every close request through (a window that was never
    // shown), the sequence still runs once: with both switches still set it launches the game
    // once.
    FEnv.Set("VORNAK_RUN_ID", "unshown");
    w.reset();
    addon = std::make_unique<TScratchDir>();
    w = std::make_unique<TWindow>(Args(*addon, DownBase(), {"/AUTO", "/AUTORUN"}));
    w->form.close();
    w->form.close();
    QTRY_VERIFY_WITH_TIMEOUT(game.Marker().find("started unshown") != std::string::npos, kWaitMs);

    FEnv.Set("VORNAK_RUN_ID", "sentinel");
    LaunchGame(game.program);
    QTRY_VERIFY_WITH_TIMEOUT(game.Marker().find("started sentinel") != std::string::npos, kWaitMs);
    QCOMPARE(game.Marker(), std::string("started clean\nstarted unshown\nstarted sentinel\n"));
  }

  void StopDuringAStalledTransferAbortsItAndReportsTheUserBreak() {
    TScriptedServer server;
    ServeSite(server, {kStalled});
    server.Route(kStalled.route, StallAfterTenBytes());
    TScratchDir addon;
    TWindow w(Args(addon, BaseOf(server)));
    w.form.show();
    w.Click();
    const std::string local = addon.path() + "/images/maps/stalled";
    // The byte counter follows the body while it arrives.
    QTRY_VERIFY_WITH_TIMEOUT(w.LastLine() == local && w.LabelText("Label1") == "10 Bytes", kWaitMs);
    QCOMPARE(w.Caption(), QStringLiteral("Stop"));

    w.Click();
    QTRY_VERIFY_WITH_TIMEOUT(w.PassEnded(), kWaitMs);
    QCOMPARE(w.Caption(), QStringLiteral("Update"));
    const std::vector<std::string> expected = {kOpening, local + " - Connection aborted on request",
                                               "User Break"};
    QCOMPARE(w.Lines(), expected);
    QCOMPARE(w.Log()->LineColour(1), 0xFF0000u);
    QCOMPARE(w.Log()->LineColour(2), 0xFF0000u);
    QVERIFY(!std::filesystem::exists(local));
    QVERIFY(w.form.isVisible());
    QVERIFY(!w.form.Timer1.isActive());
  }

  void ClosingDuringATransferEndsThePassClosesAndStoresTheChoice() {
    TScriptedServer server;
    ServeSite(server, {kStalled});
    server.Route(kStalled.route, StallAfterTenBytes());
    TScratchDir addon;
    TWindow w(Args(addon, BaseOf(server)));
    w.form.show();
    auto* box = w.Find<QCheckBox>("Checkbox1");
    QVERIFY(!box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    QVERIFY(box->isChecked());
    w.Click();
    const std::string local = addon.path() + "/images/maps/stalled";
    QTRY_VERIFY_WITH_TIMEOUT(w.LastLine() == local, kWaitMs);

    // Two close requests, as from the title bar and the keyboard together.
    QMetaObject::invokeMethod(&w.form, "close", Qt::QueuedConnection);
    QMetaObject::invokeMethod(&w.form, "close", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(!w.form.isVisible(), kWaitMs);
    // The window closed only once the job had ended.
    QVERIFY(w.PassEnded());
    const std::vector<std::string> expected = {kOpening, local + " - Connection aborted on request",
                                               "User Break"};
    QCOMPARE(w.Lines(), expected);
    QCOMPARE(StoredSettings(addon), (std::vector<std::string>{"[CONFIG]", "FETISH=1"}));
  }

  void AnEmptyListEmptiesTheBarAndWritesTheClosingLine() {
    TScriptedServer server;
    ServeSite(server, {kMap});
    TScratchDir addon;
    TWindow w(Args(addon, BaseOf(server)));
    w.form.show();
    auto* bar = w.Find<TXiProgressBar>("FlatProgressBar1");

    w.Click();
    QTRY_VERIFY_WITH_TIMEOUT(w.PassEnded(), kWaitMs);
    QCOMPARE(bar->Max(), 1);
    QCOMPARE(bar->Position(), 1);
    QVERIFY(bar->FillWidth() > 0);

    // The list's body is the last one of a pass over an empty list; the counter shows it.
    const std::string emptyList = "<?xml version=\"1.0\"?>\n<Files>\n</Files>\n";
    server.Route(kListRoute, test::SendAndClose(test::LengthResponse("200 OK", emptyList)));
    w.Click();
    QTRY_VERIFY_WITH_TIMEOUT(w.PassEnded(), kWaitMs);
    QCOMPARE(bar->Max(), 0);
    QCOMPARE(bar->Min(), 0);
    QCOMPARE(bar->Position(), 0);
    QCOMPARE(bar->FillWidth(), 0);
    const std::vector<std::string> lines = w.Lines();
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines[lines.size() - 2], kOpening);
    QCOMPARE(lines.back(), std::string("Done."));
    QCOMPARE(w.Log()->LineColour(static_cast<int>(lines.size()) - 1), 0x0000FFu);
    QCOMPARE(w.LabelText("Label1"), QString::number(emptyList.size()) + " Bytes");
  }

  // The counter shows the most recent body: a relocation's body and the list's are counted and
  // then started over, so only the stored file's 7 bytes remain.
  void TheByteCounterStartsAgainAfterARelocation() {
    TScriptedServer server;
    const TServedFile moved{"images/maps/", "moved", "/POI_files/images/maps/moved", "7 bytes"};
    ServeSite(server, {moved});
    server.Route(moved.route, test::SendAndClose(test::LengthResponse(
                                  "302 Found", std::string(5000, 'r'),
                                  "Location: " + server.Url("/POI_files/real") + "\r\n")));
    server.Route("/POI_files/real", test::SendAndClose(test::LengthResponse("200 OK", moved.body)));
    TScratchDir addon;
    TWindow w(Args(addon, BaseOf(server)));
    w.form.show();
    w.Click();
    QTRY_VERIFY_WITH_TIMEOUT(w.PassEnded(), kWaitMs);
    QCOMPARE(w.LastLine(), std::string("Done."));
    QCOMPARE(ReadBytes(addon / "images/maps/moved"), std::optional<std::string>(moved.body));
    QCOMPARE(w.LabelText("Label1"), QStringLiteral("7 Bytes"));
  }

  // The previous job still ending makes Start refuse a thread; failing to make one has the same
  // outcome for the window, and the worker's seam makes that happen on demand.
  void AClickThatStartsNoThreadKeepsTheIdleCaption() {
    TScriptedServer server;
    ServeSite(server, {kMap});
    TScratchDir addon;
    TWindow w(Args(addon, BaseOf(server)));
    w.form.show();
    w.form.Logic().OneThread1.testSeam.beforeMakeStep = [](worker::TMakeStep step) {
      if (step == worker::TMakeStep::Make) throw std::runtime_error("no thread");
    };
    w.Click();
    QCOMPARE(w.Caption(), QStringLiteral("Update"));
    QVERIFY(w.form.Logic().OneThread1.IsIdle());
    QCOMPARE(w.form.Logic().LineCount(), 0);

    // Once threads can be made again, the next click starts a pass.
    w.form.Logic().OneThread1.testSeam.beforeMakeStep = nullptr;
    w.Click();
    QTRY_VERIFY_WITH_TIMEOUT(w.PassEnded() && w.form.Logic().LineCount() > 0, kWaitMs);
    QCOMPARE(w.Caption(), QStringLiteral("Update"));
    QCOMPARE(w.LastLine(), std::string("Done."));
  }

  // A stop that comes before the thread has begun its job skips the job; the button must still
  // return to its idle caption.
  void AStopBeforeTheJobBeganStillRestoresTheIdleCaption() {
    TScriptedServer server;
    ServeSite(server, {kMap});
    TScratchDir addon;
    TWindow w(Args(addon, BaseOf(server)));
    w.form.show();
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    w.form.Logic().OneThread1.testSeam.beforeBody = [opened] {
      opened.wait_for(std::chrono::seconds(60));
    };
    w.Click();
    QCOMPARE(w.Caption(), QStringLiteral("Stop"));
    w.Click();
    gate.set_value();
    QTRY_VERIFY_WITH_TIMEOUT(w.PassEnded() && w.Caption() == QStringLiteral("Update"), kWaitMs);
    QCOMPARE(w.form.Logic().LineCount(), 0);
    QCOMPARE(server.Connections(), std::size_t{0});
  }

  void TheWindowIsADialogThatNoWindowManagerMaximises() {
    TScratchDir addon;
    TWindow w(Args(addon, DownBase()));
    QCOMPARE(w.form.windowType(), Qt::Dialog);
    // The program's icon, at the sizes it is drawn in.
    const QList<QSize> sizes = w.form.windowIcon().availableSizes();
    QVERIFY(sizes.contains(QSize(48, 48)));
    QVERIFY(sizes.contains(QSize(256, 256)));
    QVERIFY(!w.form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.form.minimumSize(), w.form.maximumSize());
  }

  void TheWindowOpensInsideTheScreensAvailableArea() {
    // Run once as it is and once more by CTest with QT_SCALE_FACTOR=1.5, where the offscreen
    // screen of 800 x 600 is 533 x 400 in the window's units: the designed place then runs off
    // it, and the window is moved in (its top-left corner kept inside, as it is wider).
    TScratchDir addon;
    TWindow w(Args(addon, DownBase()));
    w.form.show();
    const QRect area = w.form.screen()->availableGeometry();
    const QRect frame = w.form.frameGeometry();
    // Moved as little as needed: the designed place where it fits, else against the far edge,
    // and the top-left corner inside where the window is larger than the area.
    const int x = std::max(area.x(), std::min(226, area.x() + area.width() - frame.width()));
    const int y = std::max(area.y(), std::min(240, area.y() + area.height() - frame.height()));
    QCOMPARE(frame.topLeft(), QPoint(x, y));
    if (frame.width() <= area.width()) QVERIFY(frame.right() <= area.right());
    if (frame.height() <= area.height()) QVERIFY(frame.bottom() <= area.bottom());
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("1.5")) {
      // The scaled screen is too small for the designed place.
      QVERIFY(226 + frame.width() > area.x() + area.width());
      QVERIFY(frame.topLeft() != QPoint(226, 240));
    }
  }

  void TheButtonHasTheKeyboardAndSpaceOrEnterPressesIt_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
  }
  void TheButtonHasTheKeyboardAndSpaceOrEnterPressesIt() {
    QFETCH(int, key);
    TScriptedServer server;
    server.Route(kListRoute, StallAfterTenBytes());
    TScratchDir addon;
    TWindow w(Args(addon, BaseOf(server)));
    w.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QCOMPARE(QApplication::focusWidget(), w.Button());
    // The focus is drawn from the start, not only after a first key.
    QVERIFY(w.form.testAttribute(Qt::WA_KeyboardFocusChange));
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
    // The key started a pass, and the check box was left alone.
    QCOMPARE(w.Caption(), QStringLiteral("Stop"));
    QVERIFY(!w.Find<QCheckBox>("Checkbox1")->isChecked());
    // Once the list's transfer is under way, the same key stops the pass.
    QTRY_VERIFY_WITH_TIMEOUT(!server.Requests().empty(), kWaitMs);
    QTest::keyClick(w.Button(), static_cast<Qt::Key>(key));
    QTRY_VERIFY_WITH_TIMEOUT(w.PassEnded() && w.Caption() == QStringLiteral("Update"), kWaitMs);
    QCOMPARE(w.LastLine(), std::string("User Break"));
    w.form.close();
    QCOMPARE(StoredSettings(addon), (std::vector<std::string>{"[CONFIG]", "FETISH=0"}));
  }

  // After a minimise and restore, or after another window had the keyboard, the control that had
  // it has it again, and Enter there presses the button.
  void TheKeyboardComesBackAfterMinimiseAndAnotherWindow_data() {
    QTest::addColumn<QString>("control");
    QTest::newRow("button") << QStringLiteral("dxButton1");
    QTest::newRow("check box") << QStringLiteral("Checkbox1");
    QTest::newRow("log") << QStringLiteral("LogListTm1");
  }
  void TheKeyboardComesBackAfterMinimiseAndAnotherWindow() {
    QFETCH(QString, control);
    TScratchDir addon;
    TWindow w(Args(addon, DownBase()));
    w.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QWidget* target = w.form.findChild<QWidget*>(control);
    QVERIFY(target != nullptr);
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    w.form.showMinimized();
    QTRY_VERIFY(w.form.isMinimized());
    w.form.showNormal();
    w.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QCOMPARE(QApplication::focusWidget(), target);
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    w.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QCOMPARE(QApplication::focusWidget(), target);
    QVERIFY(w.form.testAttribute(Qt::WA_KeyboardFocusChange));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(w.Caption(), QStringLiteral("Stop"));
    // The server is down: the pass ends at once with its opening line.
    QTRY_VERIFY_WITH_TIMEOUT(w.PassEnded() && w.Caption() == QStringLiteral("Update"), kWaitMs);
    // One press, one pass.
    QTRY_VERIFY(w.Log()->ShownLineCount() >= 1);
    const std::vector<std::string> lines = w.Lines();
    QCOMPARE(
        std::count(lines.begin(), lines.end(), std::string("Download Update information files...")),
        1);
    QVERIFY(!w.Find<QCheckBox>("Checkbox1")->isChecked());
  }

  // A second start on the same folder asks for the running window: a minimised one is restored,
  // and it becomes the active window again, the keyboard where it was.
  void ASecondStartsWakeBringsTheWindowToTheFront() {
    TScratchDir addon;
    TWindow w(Args(addon, DownBase()));
    w.form.show();
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    w.form.showMinimized();
    QTRY_VERIFY(w.form.isMinimized());
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    w.form.BringToFront();
    QCOMPARE(w.form.BroughtToFront(), 1);
    QTRY_VERIFY(!w.form.isMinimized());
    QVERIFY(w.form.isVisible());
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    QCOMPARE(QApplication::focusWidget(), w.Button());
    // Nothing started.
    QCOMPARE(w.Caption(), QStringLiteral("Update"));
  }

  void HomeEndAndThePageKeysMoveThroughTheLog() {
    TScratchDir addon;
    TWindow w(Args(addon, DownBase()));
    w.form.show();
    TLogListTm* log = w.Log();
    for (int i = 0; i < 200; ++i) log->AddLine(0x000000, "line " + std::to_string(i));
    // Scrolled to the newest line by the view's next repaint.
    QTRY_VERIFY_WITH_TIMEOUT(log->ShownLineCount() == 200 && log->IsLineVisible(199), kWaitMs);
    QVERIFY(log->focusPolicy() & Qt::TabFocus);
    log->setFocus();
    const int newest = log->FirstVisibleLine();
    QVERIFY(newest > 0);
    QTest::keyClick(log, Qt::Key_Home);
    QTRY_COMPARE(log->FirstVisibleLine(), 0);
    QTest::keyClick(log, Qt::Key_PageDown);
    QTRY_VERIFY(log->FirstVisibleLine() > 0);
    const int onePage = log->FirstVisibleLine();
    QTest::keyClick(log, Qt::Key_PageDown);
    QTRY_COMPARE(log->FirstVisibleLine(), 2 * onePage);
    QTest::keyClick(log, Qt::Key_PageUp);
    QTRY_COMPARE(log->FirstVisibleLine(), onePage);
    QTest::keyClick(log, Qt::Key_End);
    QTRY_COMPARE(log->FirstVisibleLine(), newest);
    QVERIFY(log->IsLineVisible(199));
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
