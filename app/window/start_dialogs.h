// The Qt window's start (app/form/window_start.h) with Qt's own dialogs: a QMessageBox for what
// cannot be taken, a QFileDialog for the add-on folder, and the warning on standard error when a
// terminal is attached to it, a QInputDialog for the map data server's address. The dialogs carry
// object names, "StartError", "AddonFolderChooser", "FolderCheck" (a QMessageBox whose buttons
// are named "UpdateThisFolder" and "ChooseFolder") and "ServerAddressDialog", by which tests
// find them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/addon_folder.h"
#include "app/form/window_start.h"
#include "app/options.h"

namespace vornak {

class TQtStartDialogs final : public form::AStartDialogs {
 public:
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
};

// UI thread, with the QApplication made: PrepareWindowStart with Qt's dialogs, for the running
// program unless `places` names others (tests).
form::TWindowStart PrepareQtWindowStart(const std::vector<std::string>& args,
                                        const std::optional<TAddonFolderPlaces>& places = {});

}  // namespace vornak
