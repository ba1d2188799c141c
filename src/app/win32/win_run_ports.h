// The Win32 dialog's side of the run ports. The worker never waits for the dialog: it
// publishes (counters, the latest status text, the outcome) and posts a message; the dialog's
// thread shows what was published when the message arrives. Progress messages are coalesced:
// one is in the queue at a time, however fast tiles are written.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "run/run_outcome.h"
#include "run/run_ports.h"

namespace karvelo::win {

// Messages the ports post to the dialog.
inline constexpr UINT kMsgButton = WM_APP + 1;    // wParam: button number, lParam: enabled
inline constexpr UINT kMsgCursor = WM_APP + 2;    // wParam: 1 wait cursor, 0 restore
inline constexpr UINT kMsgProgress = WM_APP + 3;  // the counters changed
inline constexpr UINT kMsgStatus = WM_APP + 4;    // the status text changed
inline constexpr UINT kMsgEnded = WM_APP + 5;     // the run has ended

class WinRunPorts final : public DialogPort,
                          public ProgressSink,
                          public StatusLine,
                          public RunEndPort {
 public:
  // The dialog's window: the messages go there. Set on the dialog's thread before a run.
  void Attach(HWND dialog) { dialog_.store(dialog); }
  // From now on nothing is posted (the window is going away).
  void Detach() { dialog_.store(nullptr); }

  // Worker side.
  void EnableButton(DialogButton button, bool enabled) override;
  void ShowWaitCursor() override;
  void RestoreCursor() override;
  void SetRange(int64_t upper) override;
  void SetStep(int32_t step) override;
  void StepIt() override;
  void SetPos(int64_t position) override;
  void SetText(std::string_view text) override;
  void RunEnded(const RunOutcome& outcome) override;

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
  std::atomic<int32_t> step_{1};
  std::atomic<bool> progressQueued_{false};
  // The text and the outcome change hands under the lock, held only to copy them.
  std::mutex lock_;
  std::string text_;
  std::optional<RunOutcome> outcome_;
};

}  // namespace karvelo::win
