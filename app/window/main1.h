// The main window, TForm1: the one window of the program. It lays out its controls, picks the
// Korean or English texts, applies the stored protection choice and the command-line switches,
// starts and stops update passes on the background worker, shows their log, counters and
// progress, closes itself after a pass in the automatic modes, and on closing stores the
// protection choice and may launch the game.
//
// The pass itself, the worker and the shared flags come from TUpdateSession; this class is the
// window's side of it. Every member runs on the UI thread except the log calls (AddLine,
// ReplaceLine, LineCount) and ProtectionChoice, which the worker makes.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <string>

#include "app/options.h"
#include "app/update_session.h"
#include "app/window/coalesced_caption.h"
#include "app/window/flat_panel.h"
#include "app/window/link_label.h"
#include "app/window/log_view.h"
#include "app/window/progress_bar.h"
#include "app/form/form_texts.h"

namespace vornak {

class TForm1 : public QWidget, public TUpdateSession {
  Q_OBJECT

 public:
  // UI thread, with the QApplication made and `ui` bound to its event loop. Runs FormCreate.
  // Throws std::runtime_error when the folder named by --dir does not exist.
  TForm1(TUiQueue& ui, const TOptions& options, QWidget* parent = nullptr);
  // Ends a pass that is still running (a window destroyed without being closed) before the
  // components go.
  ~TForm1() override;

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

  // The game client's executable as found when the window was made, or empty.
  const std::string& GamePath() const { return FGamePath; }

  // The pass's host: the log, and the protection choice read for each entry. Any thread.
  void AddLine(TColor colour, const std::string& text) override;
  void ReplaceLine(int index, TColor colour, const std::string& text) override;
  int LineCount() override;
  bool ProtectionChoice() override { return FProtect.load(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

  // The hooks of the session, on the UI thread.
  void IncLabel(worker::TAloneThread* Thread) override;
  void StepProgress() override;
  void ApplyProgressRange(int maximum, int minimum, int position) override;
  void JobEnded() override;

 private:
  // The HTTP client's body events, handed over from the worker in order: the byte counter.
  void HttpCli1DocBegin();
  void HttpCli1DocData(std::size_t length);
  void BuildComponents();
  void FitLinkLabel();
  void FormCreate(const TOptions& options);
  void FormShow();
  void FormClose();
  void dxButton1Click();
  void OnDataRead(worker::TAloneThread* Thread);
  void Timer1Timer();

  const TWindowTexts& Texts() const { return WindowTexts(Setup().koreanUi); }
  bool HasIdleCaption() const;
  // A pass is under way: the job has a thread, or the worker has not yet gone idle.
  bool PassRunning() const;
  // Keeps handling Qt events and the handed-over calls until the job has ended and the worker is
  // idle.
  void WaitForJobEnd();

  TCoalescedCaption* FByteCaption = nullptr;     // Label1
  TCoalescedCaption* FCounterCaption = nullptr;  // Label3
  std::string FGamePath;
  std::int32_t FBytesReceived = 0;    // UI thread
  std::atomic<bool> FProtect{false};  // Checkbox1's state, for the worker
  bool FCloseStarted = false;         // the close sequence runs once
  const std::string FSettingsPath;
};

}  // namespace vornak
