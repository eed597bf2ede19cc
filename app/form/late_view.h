// A view for a window's logic that runs before the window's controls exist: a window can start
// its pass while its toolkit is still starting, and show the same as if it had waited. Until a
// view is attached, every call is kept in order; attaching hands them over in that order, and
// from then on each call goes straight through. Once detached (the window is gone) calls show
// nothing.
//
// UI thread only, as every view call is.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/form/form_view.h"

namespace vornak::form {

class TLateView : public AFormView {
 public:
  // Hands the calls kept so far to `view`, in order, and sends it every call from now on.
  // `view` stays attached until Detach.
  void Attach(AFormView& view);
  // Calls from now on show nothing: the attached view is going away.
  void Detach();
  bool Attached() const { return FView != nullptr; }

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
  // Needs the window's events: throws std::logic_error while no view is attached.
  void ServeEventsUntil(const std::function<bool()>& done) override;
  void SettingsNotStored(const std::string& message) override;
  void ListNotFetched(const std::string& reason) override;

 private:
  using TCall = std::function<void(AFormView&)>;
  void Pass(TCall call);

  AFormView* FView = nullptr;
  bool FDetached = false;
  std::vector<TCall> FKept;  // the calls made before Attach, in order
};

}  // namespace vornak::form
