#include "app/window/run_window.h"

#include <QApplication>
#include <exception>
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/window/main1.h"
#include "app/window/queue_pump.h"
#include "app/window_module.h"
#include "platform/uiqueue/ui_queue.h"

namespace vornak {

int RunWindow(int argc, char** argv, const TOptions& options) {
  QApplication application(argc, argv);
  // The queue's thread is the UI thread: it is made here, on the thread that runs Qt.
  TUiQueue ui;
  TQtQueuePump pump(ui);
  TForm1 form(ui, options);
  form.show();
  return application.exec();
}

}  // namespace vornak

static_assert(std::is_same_v<decltype(&vornak_window_main), vornak::TWindowEntry>,
              "the entry point and the loader disagree on its type");

int vornak_window_main(int argc, char** argv) {
  try {
    // The program has read these already and found them well formed; the module reads them again
    // rather than take a C++ object across the boundary.
    return vornak::RunWindow(argc, argv,
                             vornak::ParseOptions(vornak::ProgramArguments(argc, argv)));
  } catch (const std::exception& error) {
    std::cerr << "vornakupd: " << error.what() << "\n";
  } catch (...) {
    std::cerr << "vornakupd: unknown error\n";
  }
  return 2;
}
