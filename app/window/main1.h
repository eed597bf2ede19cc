// The main window, TForm1: the one window of the program, as a Qt face over the window's logic
// (app/form/form_logic.h). It lays out its controls and turns the logic's calls into what they
// show, and its own events (the click, the check box, the close timer, a close request) into the
// logic's handlers. Every rule (language, switches, stored choice, the button, the automatic
// modes, the close sequence, the launch) is the logic's.
//
// Every member runs on the UI thread except the pass's host calls, which the worker makes.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/form/form_logic.h"
#include "app/form/form_view.h"
#include "app/form/late_view.h"
#include "app/options.h"
#include "app/window/coalesced_caption.h"
#include "app/window/flat_panel.h"
#include "app/window/link_label.h"
#include "app/window/log_view.h"
#include "app/window/progress_bar.h"

namespace vornak {

class TForm1 : public QWidget, private form::AFormView {
  Q_OBJECT

 public:
  // UI thread, with the QApplication made and `ui` bound to its event loop. Runs FormCreate.
  // Throws std::runtime_error when the folder named by --dir does not exist.
  TForm1(TUiQueue& ui, const TOptions& options, QWidget* parent = nullptr);
  // The same over a logic made before the toolkit, with `late` as its view: its FormCreate and
  // FormShow have run, and `late` hands their calls to this window now. Being shown the first
  // time then runs no FormShow of its own. `logic` and `late` outlive the window.
  TForm1(TUiQueue& ui, form::TFormLogic& logic, form::TLateView& late, QWidget* parent = nullptr);
  // Ends a pass that is still running (a window destroyed without being closed) before the
  // controls go.
  ~TForm1() override;

  // A second start on the same add-on folder asked for this window: it is restored if
  // minimised, raised and activated. UI thread.
  void BringToFront();
  // How often BringToFront ran (what a test can see where the platform has no real stacking).
  int BroughtToFront() const { return FBroughtToFront; }

  // The controls, named and parented as in the window's layout.
  TFlatPanel* FlatPanel1 = nullptr;
  QCheckBox* Checkbox1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QPushButton* dxButton1 = nullptr;
  TProUrlLabel* ProUrlLabel1 = nullptr;
  TXiProgressBar* FlatProgressBar1 = nullptr;
  TFlatPanel* FlatPanel2 = nullptr;
  TLogListTm* LogListTm1 = nullptr;
  // The close timer: disabled, 100 ms; enabled by the end of a pass in the automatic modes.
  QTimer Timer1;

  // The window's logic, which this face shows.
  form::TFormLogic& Logic() { return FLogic; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // What the logic shows.
  void SetWindowFont(bool korean) override;
  void SetButtonCaption(const std::string& text) override;
  void SetProtectCaption(const std::string& text) override;
  void SetAutoCaption(const std::string& text) override;
  void SetProtectChecked(bool checked) override;
  void SetByteCounter(const std::string& text) override;
  void SetEntryCounter(const std::string& text) override;
  void FlushCounters() override;
  void SetProgressMax(int maximum) override;
  void SetProgressMin(int minimum) override;
  void SetProgressPosition(int position) override;
  void StepProgressBar() override;
  void AddLogLine(TColor colour, const std::string& text) override;
  void ReplaceLogLine(int index, TColor colour, const std::string& text) override;
  void SetCloseTimer(bool enabled) override;
  void CloseWindow() override;
  void ServeEventsUntil(const std::function<bool()>& done) override;

  // This window as the view its own logic drives (a private base, named where it is handed on).
  form::AFormView& AsView() { return *this; }
  void BuildComponents();
  void FitLinkLabel();
  void FitCounters();
  // Moves the window, where needed, to lie inside its screen's available area.
  void KeepOnScreen();

  TCoalescedCaption* FByteCaption = nullptr;     // Label1
  TCoalescedCaption* FCounterCaption = nullptr;  // Label3
  bool FFocusShown = false;                      // the first activation has come
  int FBroughtToFront = 0;
  TUiQueue& FUi;
  // The window's own logic, made after the bases: its constructor reads nothing of the view, and
  // FormCreate runs once the controls exist. None for a window over a logic made before it.
  std::unique_ptr<form::TFormLogic> FOwnLogic;
  form::TFormLogic& FLogic;
  form::TLateView* FLateView = nullptr;  // the view the logic was made with, if not this window
  bool FShownBefore = false;             // FormShow ran before the window existed
};

}  // namespace vornak
