#include "app/win32/win_run_events.h"

#include <algorithm>
#include <climits>

namespace karvelo::win {

void WinRunEvents::Post(UINT message, WPARAM wParam, LPARAM lParam) {
  if (HWND dialog = dialog_.load()) PostMessageW(dialog, message, wParam, lParam);
}

void WinRunEvents::PostProgress() {
  // One progress message in the queue at a time; it shows the counters as they are then.
  if (!progressQueued_.exchange(true)) Post(kMsgProgress);
}

void WinRunEvents::StepEntered(RunStep step) {
  Post(kMsgStep, static_cast<WPARAM>(step));
}

void WinRunEvents::Progress(int64_t done, int64_t total) {
  // Only the run moves the counters; the dialog reads them.
  const int64_t upper = std::max<int64_t>(0, total);
  upper_.store(upper);
  position_.store(std::clamp<int64_t>(done, 0, upper));
  PostProgress();
}

void WinRunEvents::Status(std::string_view text) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    text_.assign(text);
  }
  Post(kMsgStatus);
}

void WinRunEvents::Ended(RunOutcome outcome) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    outcome_ = std::move(outcome);
  }
  Post(kMsgEnded);
}

void WinRunEvents::TakeProgress(int& upper, int& position) {
  progressQueued_.store(false);
  const int64_t top = upper_.load();
  const int64_t scale = top / INT_MAX + 1;
  // A range of 0 … 0 shows an empty bar.
  upper = std::max<int>(1, static_cast<int>(top / scale));
  position = static_cast<int>(position_.load() / scale);
}

std::string WinRunEvents::TakeText() {
  const std::lock_guard<std::mutex> hold(lock_);
  return text_;
}

std::optional<RunOutcome> WinRunEvents::TakeOutcome() {
  const std::lock_guard<std::mutex> hold(lock_);
  std::optional<RunOutcome> outcome = std::move(outcome_);
  outcome_.reset();
  return outcome;
}

}  // namespace karvelo::win
