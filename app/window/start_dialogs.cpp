/*
 * Asks the user, through modal Qt dialogs, for what the program's arguments leave open before the
 * main window exists. PrepareQtWindowStart hands a dialog object to the shared start logic, which
 * calls back into it and receives plain strings, answers or nullopt. Each dialog has the toolkit
 * made first, since Qt widgets need a QApplication; the terminal warning does without. Folder
 * paths cross as raw file name bytes, other text as UTF-8.
 */
#include "app/window/start_dialogs.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "app/form/form_texts.h"
#include "platform/text/system_language.h"

namespace vornak {

void TQtStartDialogs::ShowStartError(const std::string& text) {
  MakeToolkit();
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kWindowTitle),
                  QString::fromUtf8(text.c_str()), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("StartError"));
  box.exec();
}

// Returns nullopt when the user cancels or nothing usable is selected, so a returned path is never
// empty. Without `start` the dialog gets an empty directory and Qt picks where to open.
std::optional<std::string> TQtStartDialogs::ChooseAddonFolder(
    const std::string& title, const std::optional<std::string>& start) {
  MakeToolkit();
  QFileDialog dialog(nullptr, QString::fromUtf8(title.c_str()),
                     start ? QFile::decodeName(QByteArray::fromStdString(*start)) : QString());
  dialog.setObjectName(QStringLiteral("AddonFolderChooser"));
  dialog.setFileMode(QFileDialog::Directory);
  // Qt honours this option only in the Directory mode set just above.
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // The add-on usually lives below a hidden folder (~/.wine, ~/.steam): they are shown.
  dialog.setFilter(dialog.filter() | QDir::Hidden);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  // File names are bytes here: the folder's own, not a re-encoding of them.
  return QFile::encodeName(chosen.front()).toStdString();
}

void TQtStartDialogs::Warn(const std::string& line) {
  // With standard error redirected to a file or pipe, the line is dropped.
  if (isatty(STDERR_FILENO) != 0) std::cerr << line << "\n";
}

form::TFolderAnswer TQtStartDialogs::ConfirmFolder(const std::string& folder, bool korean) {
  MakeToolkit();
  // The folder's bytes are decoded for display only; the answer carries no path, so the caller
  // goes on with its own.
  const QString shown = QFile::decodeName(QByteArray::fromStdString(folder));
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kWindowTitle),
                  QString::fromUtf8(FolderCheckText(shown.toStdString(), korean).c_str()));
  box.setObjectName(QStringLiteral("FolderCheck"));
  QPushButton* update =
      box.addButton(QString::fromUtf8(UpdateThisFolderText(korean)), QMessageBox::AcceptRole);
  update->setObjectName(QStringLiteral("UpdateThisFolder"));
  QPushButton* choose =
      box.addButton(QString::fromUtf8(ChooseOtherFolderText(korean)), QMessageBox::ActionRole);
  choose->setObjectName(QStringLiteral("ChooseFolder"));
  box.addButton(QMessageBox::Cancel);
  // Pressing Enter straight away leads to choosing another folder, so updating this one takes a
  // deliberate click.
  box.setDefaultButton(choose);
  box.exec();
  if (box.clickedButton() == update) return form::TFolderAnswer::Update;
  if (box.clickedButton() == choose) return form::TFolderAnswer::Choose;
  // Closing the box or pressing Escape counts as Cancel too, since neither named button was
  // clicked.
  return form::TFolderAnswer::Cancel;
}

// Always answers false after showing why the folder cannot be written, so the caller must not
// expect a retry with other rights. ShowStartError makes the toolkit, so it is not made here.
bool TQtStartDialogs::OfferElevation(const std::string& folder, const std::string& reason,
                                     bool korean, bool /*asked*/) {
  const std::string shown = QFile::decodeName(QByteArray::fromStdString(folder)).toStdString();
  ShowStartError(FolderNotWritableNote(shown, reason, korean));
  return false;
}

// Accepting returns the text exactly as typed, possibly empty; nullopt means only that the user
// cancelled. Checking the address is left to the caller, which can ask again with `problem` and
// the earlier `typed` text filled in.
std::optional<std::string> TQtStartDialogs::AskServerAddress(const std::string& prompt,
                                                             const std::string& problem,
                                                             const std::string& typed) {
  MakeToolkit();
  QInputDialog dialog;
  dialog.setObjectName(QStringLiteral("ServerAddressDialog"));
  dialog.setWindowTitle(QString::fromUtf8(kWindowTitle));
  dialog.setInputMode(QInputDialog::TextInput);
  // Why the last address was not taken stands above the question, so the player sees both.
  QString label = QString::fromUtf8(prompt.c_str());
  if (!problem.empty()) label = QString::fromUtf8(problem.c_str()) + "\n\n" + label;
  dialog.setLabelText(label);
  dialog.setTextValue(QString::fromUtf8(typed.c_str()));
  // The height is read after the label is set, so that the hint takes in the extra lines of a
  // problem text.
  dialog.resize(520, dialog.sizeHint().height());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

form::TWindowStart PrepareQtWindowStart(const std::vector<std::string>& args,
                                        const std::optional<TAddonFolderPlaces>& places,
                                        std::function<void()> makeToolkit) {
  // Lives on this stack frame, so the start logic may use the dialogs only until it returns.
  TQtStartDialogs dialogs(std::move(makeToolkit));
  // getenv gives a null pointer when HOME is unset, and it is passed on as it is.
  return form::PrepareWindowStart(args, dialogs, places ? *places : RunningAddonFolderPlaces(),
                                  std::getenv("HOME"), SystemLanguageIsKorean());
}

}  // namespace vornak
