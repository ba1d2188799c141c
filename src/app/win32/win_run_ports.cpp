#include "app/win32/win_run_ports.h"

#include <algorithm>
#include <climits>

namespace karvelo::win {

void WinRunPorts::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND dialog = dialog_.load()) PostMessageW(dialog, message, wParam, lParam);
}

void WinRunPorts::PostProgress() {
  // One progress message in the queue at a time; it shows the counters as they are then.
  if (!progressQueued_.exchange(true)) Post(kMsgProgress);
}

void WinRunPorts::EnableButton(DialogButton button, bool enabled) {
  Post(kMsgButton, static_cast<WPARAM>(button), enabled ? 1 : 0);
}

void WinRunPorts::ShowWaitCursor() {
  Post(kMsgCursor, 1);
}

void WinRunPorts::RestoreCursor() {
  Post(kMsgCursor, 0);
}

void WinRunPorts::SetRange(int64_t upper) {
  // A new range is a new count: a run that follows a stopped one starts its bar empty.
  upper_.store(std::max<int64_t>(0, upper));
  position_.store(0);
  PostProgress();
}

void WinRunPorts::SetStep(int32_t step) {
  step_.store(step);
}

void WinRunPorts::StepIt() {
  // Only the worker moves the position; the dialog reads it.
  const int64_t next = std::clamp<int64_t>(position_.load() + step_.load(), 0, upper_.load());
  position_.store(next);
  PostProgress();
}

void WinRunPorts::SetPos(int64_t position) {
  position_.store(std::clamp<int64_t>(position, 0, upper_.load()));
  PostProgress();
}

void WinRunPorts::SetText(std::string_view text) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    text_.assign(text);
  }
  Post(kMsgStatus);
}

void WinRunPorts::RunEnded(const RunOutcome& outcome) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    outcome_ = outcome;
  }
  Post(kMsgEnded);
}

void WinRunPorts::TakeProgress(int& upper, int& position) {
  progressQueued_.store(false);
  const int64_t top = upper_.load();
  const int64_t scale = top / INT_MAX + 1;
  // A range of 0 … 0 shows an empty bar.
  upper = std::max<int>(1, static_cast<int>(top / scale));
  position = static_cast<int>(position_.load() / scale);
}

std::string WinRunPorts::TakeText() {
  const std::lock_guard<std::mutex> hold(lock_);
  return text_;
}

std::optional<RunOutcome> WinRunPorts::TakeOutcome() {
  const std::lock_guard<std::mutex> hold(lock_);
  std::optional<RunOutcome> outcome = std::move(outcome_);
  outcome_.reset();
  return outcome;
}

}  // namespace karvelo::win
