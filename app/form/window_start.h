// What a window face does before its window exists, without a toolkit: the command line read so
// that a start from a shortcut or the desktop menu is never silent. Arguments that are not ours
// are ignored (one line on standard error where a terminal is attached, as the face decides); a
// bad value of one of our options is shown in a message box and ends the program; when no add-on
// folder is known (the installed Linux program before any was remembered, or a remembered one
// that has gone), or --choose-dir asks for it, a folder chooser offers it and the chosen folder
// is taken as --dir is, remembered where --dir is. A start on the program's own (or remembered)
// folder that does not look like the add-on (LooksLikeAddonFolder) asks first whether to update
// it, with the chooser one answer away; a folder given with --dir is taken as given. When the
// program names no map data server of its own and none is given or stored, a small dialog asks for
// one until an address answers with an update list, and stores it in the add-on folder's settings
// file. The face supplies the toolkit's dialogs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/addon_folder.h"
#include "app/options.h"

namespace vornak::form {

// The answers to the question whether to update a folder that does not look like the add-on.
enum class TFolderAnswer { Update, Choose, Cancel };

// The toolkit's dialogs, shown before the window exists. UI thread.
class AStartDialogs {
 public:
  virtual ~AStartDialogs() = default;
  // A message box with the window's title and an error sign; returns once it is dismissed.
  virtual void ShowStartError(const std::string& text) = 0;
  // A folder chooser titled `title`, opened at `start` when given: the chosen folder, or
  // nothing when the user cancelled it.
  virtual std::optional<std::string> ChooseAddonFolder(const std::string& title,
                                                       const std::optional<std::string>& start) = 0;
  // One line for standard error, shown only when a terminal is attached to it.
  virtual void Warn(const std::string& line) = 0;
  // A question with the window's title and three answers: update the folder anyway, choose
  // another in the folder chooser, or end the program. Its text is FolderCheckText (form_texts.h)
  // over `folder` (a path as the program keeps paths: the ANSI code page on Windows).
  virtual TFolderAnswer ConfirmFolder(const std::string& folder, bool korean) = 0;
  // The add-on folder cannot be written (`reason` is the system's). A face that can start the
  // program again with administrator rights asks whether to (FolderNotWritableQuestion) and
  // returns the answer; one that cannot, or when `asked` is false (this start is the elevated
  // one already), shows FolderNotWritableNote as an error and returns false.
  virtual bool OfferElevation(const std::string& folder, const std::string& reason, bool korean,
                              bool asked) = 0;
  // Starts this program again with the same arguments through the system's elevation prompt
  // (plus --elevated); false when it did not start (the prompt declined).
  virtual bool StartElevated(const std::vector<std::string>& args) = 0;
  // A small dialog that asks for the map data server's address: `prompt` says what is wanted,
  // `problem` (empty at first) why the last address was not taken, `typed` what the field
  // starts with. The address entered, or nothing when the user cancelled.
  virtual std::optional<std::string> AskServerAddress(const std::string& prompt,
                                                      const std::string& problem,
                                                      const std::string& typed) = 0;
};

// The options the window runs with, or the exit status when it does not run.
struct TWindowStart {
  std::optional<TOptions> options;
  int exitStatus = 0;
};

// The exit status when the window does not run: a bad value, a folder that cannot be used, a
// chooser cancelled (as the console's status for a malformed option or a missing folder).
inline constexpr int kStartRefusedStatus = 2;

// Whether some argument may be one of the toolkit's own options (a single dash and a name, as
// "-platform", "-display" and "-style"), which the toolkit takes out of the arguments when it
// starts. The window then makes its toolkit before it reads its options, as a program of that
// toolkit would. Ours begin with "--" or "/".
bool ToolkitMayTakeArguments(const std::vector<std::string>& args);

// `places` and `home` say where the add-on folder is decided from (RunningAddonFolderPlaces()
// and HOME for the running program); `korean` picks the chooser's title.
// `builtInServer` is the server this build names (kPlaceholderServer when its publisher named
// none).
TWindowStart PrepareWindowStart(const std::vector<std::string>& args, AStartDialogs& dialogs,
                                const TAddonFolderPlaces& places, const char* home, bool korean,
                                const std::string& builtInServer = VORNAK_SERVER_URL);

}  // namespace vornak::form
