// The Qt dialog's side of a run. The run calls it on its own thread, and every call returns at
// once: nothing ever waits for the dialog's thread.
// - Progress and status text are published: the run records them, and the dialog's thread
//   shows them at most about 30 times a second (the first change after a pause at once).
// - A step entered and the run's end are posted (queued) to the dialog's thread, where they
//   are handed on after what was published before them has been shown.
// What was published is shown in the order it was said, and a bar that moved by a few steps
// since the last frame passes through each of them: the dialog goes through the same states
// as when every call was shown at once, only fewer of them reach the screen.
// No widget is ever touched off the dialog's thread, and nothing posted runs once this object
// is gone: its posts are addressed to a timer it owns.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dialog/dialog_view.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace karvelo::app {

class GuiRunEvents final : public dialog::DialogRunEvents {
 public:
  using StepHandler = std::function<void(RunStep)>;
  using EndHandler = std::function<void(const RunOutcome&)>;

  // Made on the dialog's thread: it shows what is published in `progress` and `status` (either
  // may be null), and calls the handlers there.
  GuiRunEvents(QProgressBar* progress, QLabel* status, StepHandler onStep, EndHandler onEnded);
  GuiRunEvents(const GuiRunEvents&) = delete;
  GuiRunEvents& operator=(const GuiRunEvents&) = delete;

  void StepEntered(RunStep step) override;
  void Progress(int64_t done, int64_t total) override;
  void Status(std::string_view text) override;
  // The dialog reports the warnings with the outcome.
  void Warning(std::string_view) override {}
  void Ended(RunOutcome outcome) override;

 private:
  // One published change, in the order of the calls.
  struct Change {
    enum class Kind { Range, Position, Text } kind;
    int64_t value = 0;  // Range: the upper end; Position: where the bar is to stand
    std::string text;
  };

  // Runs `action` on the dialog's thread after showing what was published: at once when
  // called there, otherwise posted.
  void OnOwnerThread(std::function<void()> action);
  // Records a change under the lock, then has it shown: at once on the dialog's thread, with
  // the next frame from any other.
  template <class Record>
  void Publish(Record record);
  void AddPosition(int64_t position);  // under the lock
  // Dialog's thread: shows what was published since the last time, in order.
  void ShowPublished();
  void ShowRange(int64_t upper);
  void ShowPosition(int64_t position);

  QProgressBar* progress_;
  QLabel* status_;
  StepHandler onStep_;
  EndHandler onEnded_;

  // The progress as the run's calls left it, and the changes not shown yet; guarded by mutex_.
  std::mutex mutex_;
  int64_t upper_ = 0;
  int64_t position_ = 0;
  bool countStarts_ = false;  // the next Progress starts a count of its own
  std::vector<Change> changes_;
  // Set by the thread that asks for a frame, cleared by the dialog's thread when it shows one:
  // at most one request is on its way at any time.
  std::atomic<bool> frameRequested_{false};
  // Dialog's thread; single shot, the rest of a frame's time. Every post is addressed to it,
  // so that what is still queued when this object goes is dropped with it.
  QTimer frameTimer_;
  QElapsedTimer sinceFrame_;  // dialog's thread: since the last frame was shown

  // Dialog's thread only: what the bar shows.
  int64_t shownUpper_ = 0;
  int64_t shownPosition_ = 0;
};

}  // namespace karvelo::app
