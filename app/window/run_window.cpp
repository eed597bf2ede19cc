#include "app/window/run_window.h"

#include <QApplication>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/window/display_probe.h"
#include "app/window/main1.h"
#include "app/window/queue_pump.h"
#include "app/window/start_dialogs.h"
#include "app/window_module.h"
#include "platform/process/stop_signals.h"
#include "platform/uiqueue/ui_queue.h"

namespace vornak {

int RunWindow(int argc, char** argv) {
  // The queue's thread is the UI thread: it is made here, on the thread that runs Qt.
  TUiQueue ui;
  // A request to end (SIGTERM, SIGHUP at a logout, Ctrl+C in the terminal that started it) closes
  // the window as the user's close does: the pass stops, the choice is stored, and no game is
  // started after a stopped pass. Set up before the toolkit makes any thread, so that every
  // thread leaves these signals to the one that waits for them.
  TForm1* shown = nullptr;  // UI thread
  TStopSignals endRequests([&ui, &shown] {
    ui.Post([&shown] {
      if (shown != nullptr) shown->close();
    });
  });
  QApplication application(argc, argv);
  // What the arguments cannot give (a bad value, no add-on folder) is asked or shown in dialogs
  // before the window exists.
  const form::TWindowStart start = PrepareQtWindowStart(ProgramArguments(argc, argv));
  if (!start.options) return start.exitStatus;
  TQtQueuePump pump(ui);
  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(ui, *start.options);
  } catch (const std::exception& error) {
    TQtStartDialogs().ShowStartError(std::string("vornakupd: ") + error.what());
    return form::kStartRefusedStatus;
  }
  shown = form.get();
  form->show();
  const int status = application.exec();
  shown = nullptr;
  return status;
}

}  // namespace vornak

static_assert(std::is_same_v<decltype(&vornak_window_main), vornak::TWindowEntry>,
              "the entry point and the loader disagree on its type");

int vornak_window_main(int argc, char** argv) {
  if (const std::optional<std::string> problem = vornak::DisplayProblem()) {
    std::cerr << "vornakupd: no window (" << *problem << "); running in the console\n";
    return vornak::kWindowUnavailableStatus;
  }
  try {
    // The module reads the arguments itself rather than take a C++ object across the boundary.
    return vornak::RunWindow(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "vornakupd: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "vornakupd: unknown error\n";
  }
  return 2;
}
