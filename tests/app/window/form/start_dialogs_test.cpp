// The window's start as a player meets it from a shortcut or the desktop menu, on Qt's offscreen
// platform: a bad value of one of our options shows a message box, an argument that is not ours
// is ignored, and an installed program that knows no add-on folder shows a folder chooser whose
// choice is remembered as --dir is. The dialogs are found by their object names and classes
// among the application's top-level widgets while the start waits for them; every wait is
// bounded.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/addon_folder.h"
#include "app/window/start_dialogs.h"
#include "tests/support/scratch_files.h"
#include "tests/support/scripted_server.h"

using namespace vornak;
using test::ReadBytes;
using test::TScratchDir;
using test::WriteBytes;

// Readable values in failure messages.
namespace QTest {
template <>
char* toString(const std::optional<std::string>& text) {
  return text ? QTest::toString(QString::fromStdString(*text)) : qstrdup("(none)");
}
}  // namespace QTest

namespace {

constexpr int kWaitMs = 30000;

// A visible top-level widget of class T and object name `name`, or none.
template <typename T>
T* Shown(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    T* found = qobject_cast<T*>(widget);
    if (found != nullptr && found->isVisible() && found->objectName() == name) return found;
  }
  return nullptr;
}

// Runs `start` while a timer answers the first dialog of class T named `name` with `answer`
// (which must close it). Returns what the start returned; `seen` says whether the dialog came.
template <typename T>
form::TWindowStart AnswerDialog(const char* name, const std::function<void(T*)>& answer,
                                const std::function<form::TWindowStart()>& start, bool& seen) {
  seen = false;
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (T* dialog = Shown<T>(name)) {
      seen = true;
      poll.stop();
      answer(dialog);
    } else if (clock.elapsed() > kWaitMs) {
      // A dialog that never came must not leave another one waiting forever.
      poll.stop();
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
      }
    }
  });
  poll.start(20);
  return start();
}

// Runs `start` while a timer answers every showing of the dialog of class T named `name`, the
// n-th (from 0) by `answer(dialog, n)`, which must close it. Returns how many were shown.
template <typename T>
int AnswerEach(const char* name, const std::function<void(T*, int)>& answer,
               const std::function<void()>& start) {
  int shown = 0;
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (T* dialog = Shown<T>(name)) {
      answer(dialog, shown++);
    } else if (clock.elapsed() > kWaitMs) {
      poll.stop();
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
      }
    }
  });
  poll.start(20);
  start();
  return shown;
}

// The places of a program installed in `installed`, remembering in `remember`.
TAddonFolderPlaces Installed(const std::string& installed, const std::string& remember) {
  TAddonFolderPlaces places;
  places.executableDir = installed + "/";
  places.installedDir = installed;
  places.rememberFile = remember;
  return places;
}

// The places of a program that sits in an add-on folder (or a build folder).
TAddonFolderPlaces NotInstalled(const std::string& folder) {
  TAddonFolderPlaces places;
  places.executableDir = folder + "/";
  return places;
}

}  // namespace

class StartDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qputenv("LANG", "C"); }

  void ABadValueOfOurOwnOptionIsShownInAMessageBox() {
    TScratchDir addon;
    struct TCase {
      const char* name;
      std::vector<std::string> args;
      QString said;
    };
    const std::vector<TCase> cases = {
        {"timeout of zero", {"--timeout=0"}, "--timeout needs a number of seconds"},
        {"colour misspelt",
         {"/AUTO", "--color=sometimes"},
         "--color must be auto, always or never"},
        {"value missing", {"--server"}, "--server needs a value"},
        {"no such add-on folder", {"--dir=" + addon.path() + "/nowhere"}, "--dir: no such folder"},
    };
    for (const TCase& c : cases) {
      QString text;
      bool seen = false;
      const form::TWindowStart start = AnswerDialog<QMessageBox>(
          "StartError",
          [&](QMessageBox* box) {
            text = box->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            box->button(QMessageBox::Ok)->click();
          },
          [&] { return PrepareQtWindowStart(c.args, NotInstalled(addon.path())); }, seen);
      QVERIFY2(seen, c.name);
      QVERIFY2(text.contains(c.said), qPrintable(QString(c.name) + ": " + text));
      QVERIFY2(!start.options, c.name);
      QCOMPARE(start.exitStatus, 2);
    }
  }

  void ArgumentsThatAreNotOursAreIgnored() {
    TScratchDir addon;
    bool seen = false;
    const form::TWindowStart start = AnswerDialog<QMessageBox>(
        "StartError", [](QMessageBox* box) { box->reject(); },
        [&] {
          return PrepareQtWindowStart(
              {"--auto", "/AUTO", "-x", "--timeout=0.5x-typo-is-ours-so-not-here", "--fetish"},
              NotInstalled(addon.path()));
        },
        seen);
    // The malformed --timeout is ours, so that one is refused; without it the rest starts.
    QVERIFY(seen);
    QVERIFY(!start.options);

    // (Its own folder holds a settings file: it looks like the add-on, so nothing else is asked.)
    WriteBytes(addon.path() + "/vornakupd.ini", "[CONFIG]\r\nFETISH=0\r\n");
    const form::TWindowStart clean = AnswerDialog<QMessageBox>(
        "StartError", [](QMessageBox* box) { box->reject(); },
        [&] {
          return PrepareQtWindowStart(
              {"--auto", "/AUTO", "-x", "--fetish", "stray", "--server=http://127.0.0.1:1/"},
              NotInstalled(addon.path()));
        },
        seen);
    QVERIFY(!seen);
    QVERIFY(clean.options.has_value());
    QVERIFY(clean.options->autoUpdate);
    QVERIFY(!clean.options->fetish);
  }

  // The program makes its toolkit only when a dialog is to be shown (or when the toolkit may
  // take arguments of its own), so that a start that asks nothing begins its pass first.
  void TheToolkitIsMadeBeforeADialogAndOnlyThen() {
    TScratchDir addon;
    WriteBytes(addon.path() + "/vornakupd.ini", "[CONFIG]\r\nFETISH=0\r\n");
    int made = 0;
    int madeWhenShown = -1;
    bool seen = false;
    const form::TWindowStart refused = AnswerDialog<QMessageBox>(
        "StartError",
        [&](QMessageBox* box) {
          madeWhenShown = made;
          box->reject();
        },
        [&] {
          return PrepareQtWindowStart({"--timeout=0"}, NotInstalled(addon.path()), [&] { ++made; });
        },
        seen);
    QVERIFY(seen);
    QVERIFY(!refused.options);
    QCOMPARE(madeWhenShown, 1);

    made = 0;
    const form::TWindowStart clean = AnswerDialog<QMessageBox>(
        "StartError", [](QMessageBox* box) { box->reject(); },
        [&] {
          return PrepareQtWindowStart({"/AUTO", "--server=http://127.0.0.1:1/"},
                                      NotInstalled(addon.path()), [&] { ++made; });
        },
        seen);
    QVERIFY(!seen);
    QVERIFY(clean.options.has_value());
    QCOMPARE(made, 0);
  }

  void ArgumentsTheToolkitMayTakeAreToldFromOurs_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("toolkits");
    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("ours") << QStringList{"/AUTO", "--dir=/x", "--console", "/fetish"} << false;
    QTest::newRow("a plain word and a lone dash") << QStringList{"stray", "-"} << false;
    QTest::newRow("platform") << QStringList{"/AUTO", "-platform", "offscreen"} << true;
    QTest::newRow("style after ours") << QStringList{"--dir=/x", "-style=fusion"} << true;
    QTest::newRow("display") << QStringList{"-display", ":1"} << true;
  }
  void ArgumentsTheToolkitMayTakeAreToldFromOurs() {
    QFETCH(QStringList, args);
    QFETCH(bool, toolkits);
    std::vector<std::string> words;
    for (const QString& arg : args) words.push_back(arg.toStdString());
    QCOMPARE(form::ToolkitMayTakeArguments(words), toolkits);
  }

  void AnInstalledProgramWithNoFolderAsksForItAndRemembersTheChoice() {
    TScratchDir scratch;
    const std::string remember = scratch.path() + "/config/vornakupd/addon-folder";
    const std::string chosen = scratch.path() + "/prefix/drive_c/VORNAK";
    std::filesystem::create_directories(chosen);
    const TAddonFolderPlaces places = Installed(scratch.path() + "/libexec", remember);
    std::filesystem::create_directories(scratch.path() + "/libexec");

    // Cancelled: the program ends, nothing is remembered.
    bool seen = false;
    form::TWindowStart start = AnswerDialog<QFileDialog>(
        "AddonFolderChooser", [](QFileDialog* dialog) { dialog->reject(); },
        [&] { return PrepareQtWindowStart({"/AUTO"}, places); }, seen);
    QVERIFY(seen);
    QVERIFY(!start.options);
    QCOMPARE(start.exitStatus, 2);
    QVERIFY(!std::filesystem::exists(remember));

    // Chosen: the window runs on that folder, which is remembered for the next start.
    QString title;
    start = AnswerDialog<QFileDialog>(
        "AddonFolderChooser",
        [&](QFileDialog* dialog) {
          title = dialog->windowTitle();
          QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
          dialog->setDirectory(QString::fromStdString(chosen));
          static_cast<QDialog*>(dialog)->accept();  // as its Open button does
        },
        [&] {
          return PrepareQtWindowStart({"/AUTO", "--server=http://127.0.0.1:1/"}, places);
        },
        seen);
    QVERIFY(seen);
    QCOMPARE(title, QStringLiteral("VORNAK Updater: choose the add-on folder"));
    QVERIFY(start.options.has_value());
    QVERIFY(start.options->autoUpdate);
    QCOMPARE(start.options->dir, std::optional<std::string>(chosen));
    QCOMPARE(ReadBytes(remember), std::optional<std::string>(chosen + "/\n"));

    // The next start asks nothing (the window's close has stored its settings there by then).
    WriteBytes(chosen + "/vornakupd.ini", "[CONFIG]\r\nFETISH=0\r\n");
    start = AnswerDialog<QFileDialog>(
        "AddonFolderChooser", [](QFileDialog* dialog) { dialog->reject(); },
        [&] { return PrepareQtWindowStart({"--server=http://127.0.0.1:1/"}, places); }, seen);
    QVERIFY(!seen);
    QVERIFY(start.options.has_value());
    QCOMPARE(AddonFolder(start.options->dir, places), chosen + "/");
  }

  void AFolderThatHasGoneIsAskedForAgainFromWhereItWas() {
    TScratchDir scratch;
    const std::string remember = scratch.path() + "/addon-folder";
    const std::string kept = scratch.path() + "/prefix";
    std::filesystem::create_directories(kept);
    WriteBytes(remember, kept + "/drive_c/VORNAK/\n");
    std::filesystem::create_directories(scratch.path() + "/libexec");
    const TAddonFolderPlaces places = Installed(scratch.path() + "/libexec", remember);
    bool seen = false;
    QString openedAt;
    const form::TWindowStart start = AnswerDialog<QFileDialog>(
        "AddonFolderChooser",
        [&](QFileDialog* dialog) {
          openedAt = dialog->directory().absolutePath();
          dialog->reject();
        },
        [&] { return PrepareQtWindowStart({}, places); }, seen);
    QVERIFY(seen);
    QCOMPARE(openedAt, QString::fromStdString(kept));
    QVERIFY(!start.options);
  }

  void TheChooserShowsHiddenFoldersAndOpensInTheWinePrefix() {
    TScratchDir home;
    const std::string driveC = home.path() + "/.wine/drive_c";
    std::filesystem::create_directories(driveC + "/Program Files");
    std::filesystem::create_directories(home.path() + "/libexec");
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldPrefix = qgetenv("WINEPREFIX");
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    qunsetenv("WINEPREFIX");
    bool seen = false;
    QString openedAt;
    bool hiddenShown = false;
    const form::TWindowStart start = AnswerDialog<QFileDialog>(
        "AddonFolderChooser",
        [&](QFileDialog* dialog) {
          openedAt = dialog->directory().absolutePath();
          hiddenShown = dialog->filter().testFlag(QDir::Hidden);
          dialog->reject();
        },
        [&] {
          return PrepareQtWindowStart(
              {}, Installed(home.path() + "/libexec", home.path() + "/config/addon-folder"));
        },
        seen);
    qputenv("HOME", oldHome);
    if (!oldPrefix.isNull()) qputenv("WINEPREFIX", oldPrefix);
    QVERIFY(seen);
    QCOMPARE(openedAt, QString::fromStdString(driveC));
    QVERIFY(hiddenShown);
    QVERIFY(!start.options);
  }

  void WithoutAServerTheAddressIsAskedForCheckedAndStored() {
    TScratchDir addon;
    const std::string ini = addon.path() + "/vornakupd.ini";
    WriteBytes(ini, "[CONFIG]\r\nFETISH=1\r\n");
    test::TScriptedServer site;
    site.Route("/POI_files/extrafile_list.xml",
               test::SendAndClose(test::LengthResponse("200 OK", "<Files></Files>")));
    const std::string good = site.Url("/POI_files");
    const std::vector<std::string> typed = {"maps.example.org/POI_files/",
                                            "http://127.0.0.1:1/POI_files/", " " + good + " "};
    std::vector<QString> labels;
    std::vector<QString> fields;
    QString title;
    form::TWindowStart start;
    const int shown = AnswerEach<QInputDialog>(
        "ServerAddressDialog",
        [&](QInputDialog* dialog, int n) {
          title = dialog->windowTitle();
          labels.push_back(dialog->labelText());
          fields.push_back(dialog->textValue());
          if (n >= static_cast<int>(typed.size())) {
            dialog->reject();
            return;
          }
          dialog->setTextValue(QString::fromStdString(typed[n]));
          dialog->accept();
        },
        [&] { start = PrepareQtWindowStart({"/AUTO"}, NotInstalled(addon.path())); });
    QCOMPARE(shown, 3);
    QCOMPARE(title, QStringLiteral("VORNAK Updater  1.0 beta 17"));
    QVERIFY(labels[0].startsWith("This updater has no map data server yet."));
    QVERIFY2(labels[1].startsWith("The address must begin with http:// or https://."),
             qPrintable(labels[1]));
    QVERIFY2(labels[2].startsWith("http://127.0.0.1:1/POI_files/extrafile_list.xml - "),
             qPrintable(labels[2]));
    // The field keeps what was typed, to be mended rather than typed again.
    QCOMPARE(fields[2], QStringLiteral("http://127.0.0.1:1/POI_files/"));
    QVERIFY(start.options.has_value());
    QVERIFY(start.options->autoUpdate);
    QCOMPARE(ReadBytes(ini),
             std::optional<std::string>("[CONFIG]\r\nFETISH=1\r\nSERVER=" + good + "\r\n"));

    // Stored: the next start asks nothing.
    QCOMPARE(AnswerEach<QInputDialog>(
                 "ServerAddressDialog", [](QInputDialog* dialog, int) { dialog->reject(); },
                 [&] { start = PrepareQtWindowStart({}, NotInstalled(addon.path())); }),
             0);
    QVERIFY(start.options.has_value());

    // Cancelled: the program ends and nothing is stored.
    TScratchDir other;
    WriteBytes(other.path() + "/vornakupd.ini", "[CONFIG]\r\nFETISH=0\r\n");
    QCOMPARE(AnswerEach<QInputDialog>(
                 "ServerAddressDialog", [](QInputDialog* dialog, int) { dialog->reject(); },
                 [&] { start = PrepareQtWindowStart({}, NotInstalled(other.path())); }),
             1);
    QVERIFY(!start.options);
    QCOMPARE(start.exitStatus, 2);
    QCOMPARE(ReadBytes(other.path() + "/vornakupd.ini"),
             std::optional<std::string>("[CONFIG]\r\nFETISH=0\r\n"));
  }

  void AnOwnFolderThatDoesNotLookLikeTheAddonIsAskedAbout() {
    const std::vector<std::string> server = {"/AUTO", "--server=http://127.0.0.1:1/"};
    // Updated anyway: the window runs on its own folder.
    TScratchDir downloads;
    QString text;
    bool seen = false;
    form::TWindowStart start = AnswerDialog<QMessageBox>(
        "FolderCheck",
        [&](QMessageBox* box) {
          text = box->text();
          box->findChild<QPushButton*>("UpdateThisFolder")->click();
        },
        [&] { return PrepareQtWindowStart(server, NotInstalled(downloads.path())); }, seen);
    QVERIFY(seen);
    QVERIFY2(text.contains(QString::fromStdString(downloads.path() + "/")), qPrintable(text));
    QVERIFY(text.contains("does not look like the add-on folder"));
    QVERIFY(start.options.has_value());
    QVERIFY(start.options->autoUpdate);
    QCOMPARE(start.options->dir, std::optional<std::string>());

    // Another folder chosen: the window runs there.
    TScratchDir addon;
    seen = false;
    bool chooserSeen = false;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
      if (auto* dialog = Shown<QFileDialog>("AddonFolderChooser")) {
        chooserSeen = true;
        chooser.stop();
        dialog->setDirectory(QString::fromStdString(addon.path()));
        static_cast<QDialog*>(dialog)->accept();
      }
    });
    chooser.start(20);
    start = AnswerDialog<QMessageBox>(
        "FolderCheck",
        [&](QMessageBox* box) { box->findChild<QPushButton*>("ChooseFolder")->click(); },
        [&] { return PrepareQtWindowStart(server, NotInstalled(downloads.path())); }, seen);
    chooser.stop();
    QVERIFY(seen);
    QVERIFY(chooserSeen);
    QVERIFY(start.options.has_value());
    QCOMPARE(start.options->dir, std::optional<std::string>(addon.path()));

    // Cancelled: the program ends before any pass.
    start = AnswerDialog<QMessageBox>(
        "FolderCheck", [&](QMessageBox* box) { box->button(QMessageBox::Cancel)->click(); },
        [&] { return PrepareQtWindowStart(server, NotInstalled(downloads.path())); }, seen);
    QVERIFY(seen);
    QVERIFY(!start.options);
    QCOMPARE(start.exitStatus, 2);

    // Nothing is asked of a folder named with --dir, nor of one that looks like the add-on.
    std::filesystem::create_directories(addon.path() + "/Images");
    const std::vector<std::pair<std::vector<std::string>, std::string>> quiet = {
        {{"--dir=" + downloads.path(), server[1]}, downloads.path()},
        {server, addon.path()},
    };
    for (const auto& [args, own] : quiet) {
      start = AnswerDialog<QMessageBox>(
          "FolderCheck", [](QMessageBox* box) { box->button(QMessageBox::Cancel)->click(); },
          [&] { return PrepareQtWindowStart(args, NotInstalled(own)); }, seen);
      QVERIFY(!seen);
      QVERIFY(start.options.has_value());
    }
  }

  void AFolderThatCannotBeWrittenIsShownBeforeTheWindowOpens() {
    TScratchDir addon;
    WriteBytes(addon.path() + "/vornakupd.ini", "[CONFIG]\r\nSERVER=http://127.0.0.1:1/\r\n");
    // As root (as the tests run) only an immutable folder refuses a new file.
    const std::string immutable = "chattr +i '" + addon.path() + "' 2>/dev/null";
    if (std::system(immutable.c_str()) != 0) QSKIP("no immutable folders on this file system");
    QString text;
    bool seen = false;
    const form::TWindowStart start = AnswerDialog<QMessageBox>(
        "StartError",
        [&](QMessageBox* box) {
          text = box->text();
          box->button(QMessageBox::Ok)->click();
        },
        [&] { return PrepareQtWindowStart({"/AUTO"}, NotInstalled(addon.path())); }, seen);
    const std::string mutableAgain = "chattr -i '" + addon.path() + "'";
    QCOMPARE(std::system(mutableAgain.c_str()), 0);
    QVERIFY(seen);
    QVERIFY2(text.startsWith("The updater cannot write to the add-on folder:"), qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(addon.path() + "/")), qPrintable(text));
    QVERIFY(!start.options);
    QCOMPARE(start.exitStatus, 4);
  }

  void ChooseDirAsksEvenWhenAFolderIsKnown() {
    TScratchDir own;
    TScratchDir other;
    bool seen = false;
    const form::TWindowStart start = AnswerDialog<QFileDialog>(
        "AddonFolderChooser",
        [&](QFileDialog* dialog) {
          dialog->setDirectory(QString::fromStdString(other.path()));
          static_cast<QDialog*>(dialog)->accept();  // as its Open button does
        },
        [&] {
          return PrepareQtWindowStart({"--choose-dir", "--server=http://127.0.0.1:1/"},
                                      NotInstalled(own.path()));
        },
        seen);
    QVERIFY(seen);
    QVERIFY(start.options.has_value());
    QCOMPARE(start.options->dir, std::optional<std::string>(other.path()));
  }
};

QTEST_MAIN(StartDialogsTest)
#include "start_dialogs_test.moc"
