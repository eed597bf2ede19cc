// What the main window shows, as its logic (TFormLogic) drives it. Each face of the window (the Qt
// window, the Win32 window, the console) implements this for its own controls. Every call comes
// on the UI thread. Captions are UTF-8; log texts are the pass's 8-bit text (the system's code
// page: UTF-8 here, the ANSI code page on Windows).
#pragma once

#include <functional>
#include <string>

#include "update/run/log_colour.h"

namespace vornak::form {

class AFormView {
 public:
  virtual ~AFormView() = default;

  // The window's font of a text set: "굴림" of height -12 for the Korean set, "MS Sans Serif" of
  // size 8 for the English one (each with the system's fallback).
  virtual void SetWindowFont(bool korean) = 0;
  virtual void SetButtonCaption(const std::string& text) = 0;   // dxButton1
  virtual void SetProtectCaption(const std::string& text) = 0;  // Checkbox1
  virtual void SetAutoCaption(const std::string& text) = 0;     // Label2
  // Checkbox1's state as the logic sets it (the stored choice, "/FETISH"). A change the user
  // makes comes back through TFormLogic::ProtectToggled.
  virtual void SetProtectChecked(bool checked) = 0;
  // Label1 and Label3. A face may show a new text a little later (at most 100 ms) to save
  // repaints; FlushCounters shows the latest ones now.
  virtual void SetByteCounter(const std::string& text) = 0;
  virtual void SetEntryCounter(const std::string& text) = 0;
  virtual void FlushCounters() = 0;
  // FlatProgressBar1, each value under the bar's own rules (a refused value keeps the old one).
  virtual void SetProgressMax(int maximum) = 0;
  virtual void SetProgressMin(int minimum) = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void StepProgressBar() = 0;
  // LogListTm1: AddLine drops the oldest line of a full log (kLogMaxLines), appends and scrolls to
  // it; ReplaceLine takes an index past the end as the last line and does nothing for a negative
  // one.
  virtual void AddLogLine(TColor colour, const std::string& text) = 0;
  virtual void ReplaceLogLine(int index, TColor colour, const std::string& text) = 0;
  // Timer1 (100 ms): enabled or disabled. When it fires, the face calls TFormLogic::Timer1Timer.
  virtual void SetCloseTimer(bool enabled) = 0;
  // Asks the window to close, as the user's close would; the face's close handling then calls
  // TFormLogic::FormClose.
  virtual void CloseWindow() = 0;
  // Handles the window's events (and with them the UI queue's handed-over calls) until `done`
  // returns true. Every change of what `done` reads is followed by a call handed to the UI queue.
  virtual void ServeEventsUntil(const std::function<bool()>& done) = 0;
  // The settings file could not be written while closing. The window ignores it; the console
  // says so on standard error.
  virtual void SettingsNotStored(const std::string& /*message*/) {}
  // Why the pass's list could not be fetched or does not load (one line). The log has shown it
  // already as the red line after the opening line; the console also says it on standard error.
  virtual void ListNotFetched(const std::string& /*reason*/) {}
};

}  // namespace vornak::form
