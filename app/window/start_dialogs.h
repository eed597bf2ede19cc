// The Qt window's start (app/form/window_start.h) with Qt's own dialogs: a QMessageBox for what
// cannot be taken, a QFileDialog for the add-on folder, and the warning on standard error when a
// terminal is attached to it, a QInputDialog for the map data server's address. The dialogs carry
// object names, "StartError", "AddonFolderChooser", "FolderCheck" (a QMessageBox whose buttons
// are named "UpdateThisFolder" and "ChooseFolder") and "ServerAddressDialog", by which tests
// find them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/addon_folder.h"
#include "app/form/window_start.h"
#include "app/options.h"

namespace vornak {

class TQtStartDialogs final : public form::AStartDialogs {
 public:
  // `makeToolkit`, when given, is called before any dialog is shown: it makes the QApplication
  // if there is none yet, so that a start that shows no dialog need not wait for the toolkit.
  explicit TQtStartDialogs(std::function<void()> makeToolkit = {})
      : FMakeToolkit(std::move(makeToolkit)) {}

  void ShowStartError(const std::string& text) override;
  std::optional<std::string> ChooseAddonFolder(const std::string& title,
                                               const std::optional<std::string>& start) override;
  void Warn(const std::string& line) override;
  form::TFolderAnswer ConfirmFolder(const std::string& folder, bool korean) override;
  // Here no program starts with other rights: the note is shown as an error.
  bool OfferElevation(const std::string& folder, const std::string& reason, bool korean,
                      bool asked) override;
  bool StartElevated(const std::vector<std::string>&) override { return false; }
  std::optional<std::string> AskServerAddress(const std::string& prompt, const std::string& problem,
                                              const std::string& typed) override;

 private:
  void MakeToolkit() const {
    if (FMakeToolkit) FMakeToolkit();
  }
  std::function<void()> FMakeToolkit;
};

// UI thread: PrepareWindowStart with Qt's dialogs, for the running program unless `places` names
// others (tests). The QApplication is made already, or `makeToolkit` makes it before a dialog.
form::TWindowStart PrepareQtWindowStart(const std::vector<std::string>& args,
                                        const std::optional<TAddonFolderPlaces>& places = {},
                                        std::function<void()> makeToolkit = {});

}  // namespace vornak
