#include "app/window/run_window.h"

#include <QApplication>

#include "app/window/main1.h"
#include "app/window/queue_pump.h"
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
