#include "app/form/window_start.h"

#include <chrono>
#include <cstdlib>
#include <exception>

#include "app/form/form_texts.h"
#include "app/server_setup.h"
#include "app/settings.h"
#include "app/update_session.h"
#include "platform/fs/folder_probe.h"
#include "platform/text/ascii.h"

namespace vornak::form {
namespace {

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

bool IsWebAddress(const std::string& text) {
  const std::string lower = AsciiLower(text);
  return (lower.starts_with("http://") && lower.size() > 7) ||
         (lower.starts_with("https://") && lower.size() > 8);
}

// Asks until an address answers with an update list, then stores it. False when the user
// cancelled (nothing is stored then).
bool AskForServer(AStartDialogs& dialogs, const std::string& folder, bool korean) {
  const std::string iniPath = folder + kSettingsFileName;
  std::string problem;
  std::string typed;
  for (;;) {
    const std::optional<std::string> answer =
        dialogs.AskServerAddress(ServerPromptText(korean), problem, typed);
    if (!answer) return false;
    typed = Trimmed(*answer);
    if (!IsWebAddress(typed)) {
      problem = ServerNotWebAddressText(korean);
      continue;
    }
    // The window's own stall limit would keep the dialog waiting half a minute for a silent
    // server; a server that answers does so at once.
    const std::optional<std::string> why =
        ServerProblem(NormalizeServerBase(typed), ProxiesFor(iniPath), std::chrono::seconds(10));
    if (why) {
      problem = *why;
      continue;
    }
    try {
      StoreServerSetting(iniPath, typed);
    } catch (const std::exception& error) {
      problem = error.what();
      continue;
    }
    return true;
  }
}

}  // namespace

bool ToolkitMayTakeArguments(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') return true;
  }
  return false;
}

TWindowStart PrepareWindowStart(const std::vector<std::string>& args, AStartDialogs& dialogs,
                                const TAddonFolderPlaces& places, const char* home, bool korean,
                                const std::string& builtInServer) {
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
  if (!choose && !options.dir && !LooksLikeAddonFolder(folder)) {
    // Unpacked into a downloads folder and started from there, the updater would fill that
    // folder with the add-on without a word; it asks before the first pass, and /AUTO waits.
    switch (dialogs.ConfirmFolder(folder, korean)) {
      case TFolderAnswer::Update:
        break;
      case TFolderAnswer::Choose:
        choose = true;
        break;
      case TFolderAnswer::Cancel:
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
  if (const std::optional<std::string> why = fs::FolderWriteProblem(folder)) {
    // Under "Program Files" without administrator rights every file would fail; it is said
    // once, before the first pass, with the way out.
    if (dialogs.OfferElevation(folder, *why, korean, !options.elevated)) {
      std::vector<std::string> again = args;
      again.push_back("--elevated");
      if (dialogs.StartElevated(again)) return {std::nullopt, 0};
    }
    return {std::nullopt, kFolderNotWritableStatus};
  }
  if (!ServerInUse(options.server, LoadServerSetting(folder + kSettingsFileName), builtInServer) &&
      !AskForServer(dialogs, folder, korean)) {
    return {std::nullopt, kStartRefusedStatus};
  }
  return {options, 0};
}

}  // namespace vornak::form
