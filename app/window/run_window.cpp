#include "app/window/run_window.h"

#include <QApplication>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/addon_folder.h"
#include "app/form/form_logic.h"
#include "app/form/late_view.h"
#include "app/form/window_start.h"
#include "app/one_updater.h"
#include "app/program_end.h"
#include "app/window/display_probe.h"
#include "app/window/main1.h"
#include "app/window/queue_pump.h"
#include "app/window/start_dialogs.h"
#include "app/window_module.h"
#include "platform/instance/folder_lock.h"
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
  // The toolkit takes a while to start (on X it connects, loads its platform code and reads the
  // input methods), and the window's logic needs none of it: the pass is started first and the
  // toolkit made while it runs. Nothing of the pass shows before the window does,
  // and then in the order it came. A dialog before the window makes the toolkit first, and so do
  // arguments the toolkit may take as its own, which it removes before the window reads them.
  std::optional<QApplication> application;
  const auto makeToolkit = [&application, &argc, argv] {
    if (!application) application.emplace(argc, argv);
  };
  if (form::ToolkitMayTakeArguments(ProgramArguments(argc, argv))) makeToolkit();
  // What the arguments cannot give (a bad value, no add-on folder) is asked or shown in dialogs
  // before the window exists.
  const form::TWindowStart start =
      PrepareQtWindowStart(ProgramArguments(argc, argv), std::nullopt, makeToolkit);
  if (!start.options) return start.exitStatus;
  // One updater per add-on folder: a second start brings the running window to the front and
  // ends, before it makes a window of its own. (A folder that cannot be used is the window's to
  // report, below.)
  instance::TFolderLock folderLock;
  std::string folder;
  try {
    folder = AddonFolder(start.options->dir);
  } catch (const std::exception&) {
    folder.clear();
  }
  if (!folder.empty() && folderLock.Take(folder) == instance::TLockResult::HeldElsewhere) {
    if (instance::WakeHolder(folder, kWakeLimit)) return 0;
    // The holder has no window (a console pass) or did not answer.
    std::cerr << "vornakupd: " << AlreadyRunningText(folder) << "\n";
    return kAlreadyRunningStatus;
  }
  // The window's logic, FormCreate and FormShow (which starts the pass in automatic mode), over a
  // view that keeps what they show until the window exists.
  form::TLateView lateView;
  std::unique_ptr<form::TFormLogic> logic;
  try {
    logic = std::make_unique<form::TFormLogic>(ui, *start.options, lateView);
  } catch (const std::exception& error) {
    makeToolkit();
    TQtStartDialogs().ShowStartError(std::string("vornakupd: ") + error.what());
    return form::kStartRefusedStatus;
  }
  logic->ShowBodyEvents();
  logic->FormCreate();
  logic->FormShow();
  makeToolkit();
  TQtQueuePump pump(ui);
  TForm1 form(ui, *logic, lateView);
  shown = &form;
  // A second start's wake, on the lock's thread, is handed to the UI thread. (Listened for once
  // the signals are taken, so that the lock's thread leaves them to the one that waits for them.)
  folderLock.ListenForWakes([&ui, &shown] {
    ui.Post([&shown] {
      if (shown != nullptr) shown->BringToFront();
    });
  });
  form.show();
  const int status = QApplication::exec();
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
  int status = 2;
  try {
    // The module reads the arguments itself rather than take a C++ object across the boundary.
    status = vornak::RunWindow(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "vornakupd: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "vornakupd: unknown error\n";
  }
  // The module's worker threads are its own copy's (not the program's), and its code goes when
  // the program closes it: they end before it returns.
  return vornak::EndProgram(status);
}
