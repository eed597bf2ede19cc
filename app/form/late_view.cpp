/*
 * Wraps each view call in a closure over its arguments and hands it to Pass, which picks from
 * FView and FDetached whether to run it now, keep it in FKept or drop it. Attach replays FKept
 * into the real view, and Detach ends both running and keeping. ServeEventsUntil bypasses Pass,
 * since its caller waits for a condition and the call cannot be put off.
 */
#include "app/form/late_view.h"

#include <stdexcept>
#include <utility>

namespace vornak::form {

void TLateView::Attach(AFormView& view) {
  FView = &view;
  // A kept call may make further calls of its own (none does today); they go straight through.
  std::vector<TCall> kept = std::move(FKept);
  FKept.clear();
  // Order matters: on a bar at 0 to 100, maximum 200 then minimum 150 both hold, but the other way
  // round 150 is refused.
  for (const TCall& call : kept) call(view);
}

void TLateView::Detach() {
  FView = nullptr;
  // A null FView also describes the time before Attach; this flag makes Pass drop calls instead of
  // keeping them for a replay.
  FDetached = true;
  FKept.clear();
}

void TLateView::Pass(TCall call) {
  if (FView != nullptr) {
    call(*FView);
  } else if (!FDetached) {
    FKept.push_back(std::move(call));
  }
}

void TLateView::SetWindowFont(bool korean) {
  Pass([korean](AFormView& v) { v.SetWindowFont(korean); });
}

void TLateView::SetButtonCaption(const std::string& text) {
  // Captured by copy, because a kept call can run after the caller's string is gone.
  Pass([text](AFormView& v) { v.SetButtonCaption(text); });
}

void TLateView::SetProtectCaption(const std::string& text) {
  Pass([text](AFormView& v) { v.SetProtectCaption(text); });
}

void TLateView::SetAutoCaption(const std::string& text) {
  Pass([text](AFormView& v) { v.SetAutoCaption(text); });
}

void TLateView::SetProtectChecked(bool checked) {
  Pass([checked](AFormView& v) { v.SetProtectChecked(checked); });
}

void TLateView::SetByteCounter(const std::string& text) {
  Pass([text](AFormView& v) { v.SetByteCounter(text); });
}

void TLateView::SetEntryCounter(const std::string& text) {
  Pass([text](AFormView& v) { v.SetEntryCounter(text); });
}

void TLateView::FlushCounters() {
  Pass([](AFormView& v) { v.FlushCounters(); });
}

void TLateView::SetProgressMax(int maximum) {
  Pass([maximum](AFormView& v) { v.SetProgressMax(maximum); });
}

void TLateView::SetProgressMin(int minimum) {
  Pass([minimum](AFormView& v) { v.SetProgressMin(minimum); });
}

void TLateView::SetProgressPosition(int position) {
  Pass([position](AFormView& v) { v.SetProgressPosition(position); });
}

void TLateView::StepProgressBar() {
  Pass([](AFormView& v) { v.StepProgressBar(); });
}

void TLateView::AddLogLine(TColor colour, const std::string& text) {
  Pass([colour, text](AFormView& v) { v.AddLogLine(colour, text); });
}

void TLateView::ReplaceLogLine(int index, TColor colour, const std::string& text) {
  // The index refers to lines added earlier, so a kept replacement relies on the kept AddLogLine
  // calls running first.
  Pass([index, colour, text](AFormView& v) { v.ReplaceLogLine(index, colour, text); });
}

void TLateView::SetCloseTimer(bool enabled) {
  Pass([enabled](AFormView& v) { v.SetCloseTimer(enabled); });
}

void TLateView::CloseWindow() {
  Pass([](AFormView& v) { v.CloseWindow(); });
}

void TLateView::ServeEventsUntil(const std::function<bool()>& done) {
  // Returning instead would tell the caller that `done` already holds.
  if (FView == nullptr) throw std::logic_error("no window whose events could be served");
  FView->ServeEventsUntil(done);
}

void TLateView::SettingsNotStored(const std::string& message) {
  Pass([message](AFormView& v) { v.SettingsNotStored(message); });
}

void TLateView::ListNotFetched(const std::string& reason) {
  Pass([reason](AFormView& v) { v.ListNotFetched(reason); });
}

}  // namespace vornak::form
