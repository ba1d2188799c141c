// The Win32 dialog's side of a run. The run never waits for the dialog: it publishes
// (counters, the latest status text, the outcome) and posts a message; the dialog's thread
// shows what was published when the message arrives. Progress messages are coalesced: one is
// in the queue at a time, however fast tiles are written.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "dialog/dialog_view.h"
#include "run/run_outcome.h"

namespace karvelo::win {

// Messages the events post to the dialog.
inline constexpr UINT kMsgStep = WM_APP + 1;      // wParam: the step entered (RunStep)
inline constexpr UINT kMsgProgress = WM_APP + 3;  // the counters changed
inline constexpr UINT kMsgStatus = WM_APP + 4;    // the status text changed
inline constexpr UINT kMsgEnded = WM_APP + 5;     // the run has ended

class WinRunEvents final : public dialog::DialogRunEvents {
 public:
  // The dialog's window: the messages go there. Set on the dialog's thread before a run.
  void Attach(HWND dialog) { dialog_.store(dialog); }
  // From now on nothing is posted (the window is going away).
  void Detach() { dialog_.store(nullptr); }

  // Run side.
  void StepEntered(RunStep step) override;
  void Progress(int64_t done, int64_t total) override;
  void Status(std::string_view text) override;
  void Warning(std::string_view) override {}  // reported with the outcome
  void Ended(RunOutcome outcome) override;

  // Dialog side, on the messages above.
  // The bar's range and position, scaled to fit the control's 32-bit range.
  void TakeProgress(int& upper, int& position);
  std::string TakeText();
  std::optional<RunOutcome> TakeOutcome();

 private:
  void Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  void PostProgress();

  std::atomic<HWND> dialog_{nullptr};
  std::atomic<int64_t> upper_{0};
  std::atomic<int64_t> position_{0};
  std::atomic<bool> progressQueued_{false};
  // The text and the outcome change hands under the lock, held only to copy them.
  std::mutex lock_;
  std::string text_;
  std::optional<RunOutcome> outcome_;
};

}  // namespace karvelo::win
