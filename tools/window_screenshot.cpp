// vornak-window-screenshot: shows the main window, runs one pass in it and saves a picture of
// the window once the pass has ended and the log has been repainted. Used by
// scripts/screenshots with QT_QPA_PLATFORM=offscreen to make the pictures in docs/.
//
//   vornak-window-screenshot --out=FILE.png [vornakupd arguments: --dir=, --server=, /FETISH ...]
//
// The tool clicks the button to start the pass; /AUTO and /AUTORUN are left out, so that no close
// timer takes the window away before the picture is taken. Exit status 0 when the picture was
// written, 1 otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/window/main1.h"
#include "app/window/queue_pump.h"

namespace {

constexpr int kPassLimitMs = 120000;
constexpr int kPollMs = 20;
// Long enough for a few of the log view's 100 ms repaint ticks after the last line arrived.
constexpr int kSettleMs = 400;

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--out=", 0) == 0) {
      out = arg.substr(6);
    } else {
      args.push_back(arg);
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: vornak-window-screenshot --out=FILE.png [vornakupd arguments]\n");
    return 2;
  }
  vornak::TOptions options;
  try {
    options = vornak::ParseOptions(args);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vornak-window-screenshot: %s\n", error.what());
    return 2;
  }
  // The window must stay open after the pass for its picture.
  options.autoUpdate = false;
  options.autoRun = false;

  QApplication application(argc, argv);
  vornak::TUiQueue ui;
  vornak::TQtQueuePump pump(ui);
  vornak::TForm1 form(ui, options);
  form.show();
  form.dxButton1->click();

  int status = 1;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const bool ended = !form.Logic().PassRunning();
    if (ended) {
      poll.stop();
      QTimer::singleShot(kSettleMs, [&] {
        status = form.grab().save(QString::fromStdString(out), "PNG") ? 0 : 1;
        if (status != 0)
          std::fprintf(stderr, "vornak-window-screenshot: cannot write %s\n", out.c_str());
        application.quit();
      });
    } else if (clock.elapsed() > kPassLimitMs) {
      std::fprintf(stderr, "vornak-window-screenshot: the pass did not end\n");
      application.quit();
    }
  });
  poll.start(kPollMs);
  application.exec();
  return status;
}
