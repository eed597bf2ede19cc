#include "app/form/window_start.h"

#include <cstdlib>
#include <exception>

#include "app/form/form_texts.h"

namespace vornak::form {

TWindowStart PrepareWindowStart(const std::vector<std::string>& args, AStartDialogs& dialogs,
                                const TAddonFolderPlaces& places, const char* home, bool korean) {
  const TCommandLine line = ReadCommandLine(args);
  for (const TArgumentFault& fault : line.faults) {
    if (fault.unknown) dialogs.Warn("vornakupd: " + fault.message + ", ignored");
  }
  for (const TArgumentFault& fault : line.faults) {
    if (!fault.unknown) {
      dialogs.ShowStartError("vornakupd: " + fault.message);
      return {std::nullopt, kStartRefusedStatus};
    }
  }
  TOptions options = line.options;
  bool choose = options.chooseDir;
  std::string folder;
  if (!choose) {
    try {
      folder = AddonFolder(options.dir, places);
    } catch (const ENoAddonFolder&) {
      choose = true;
    } catch (const std::exception& error) {
      // --dir names no folder: a bad value of ours.
      dialogs.ShowStartError(std::string("vornakupd: ") + error.what());
      return {std::nullopt, kStartRefusedStatus};
    }
  }
  if (choose) {
    const std::optional<std::string> chosen = dialogs.ChooseAddonFolder(
        ChooseFolderTitle(korean), ChooserStartFolder(places, home, std::getenv("WINEPREFIX")));
    if (!chosen) return {std::nullopt, kStartRefusedStatus};
    options.dir = *chosen;
    try {
      // Taken as --dir is, and so remembered by an installed program.
      folder = AddonFolder(options.dir, places);
    } catch (const std::exception& error) {
      dialogs.ShowStartError(std::string("vornakupd: ") + error.what());
      return {std::nullopt, kStartRefusedStatus};
    }
  }
  // A window start names the folder for the starts after it (the console's --dir is for its run).
  if (options.dir) RememberAddonFolder(folder, places);
  return {options, 0};
}

}  // namespace vornak::form
