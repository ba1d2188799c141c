// The dialog's side of the run ports. The run calls them on its worker thread.
// - Progress and status text are published: the worker records them and returns at once, and
//   the dialog's thread shows them at most about 30 times a second (the first change after a
//   pause at once). A run of hundreds of tiles a second never waits for the screen.
// - The rare calls that change the dialog (buttons, cursor, the run's end) are carried out on
//   the dialog's thread while the worker waits, as a sent window message would be, after what
//   was published before them has been shown.
// What was published is shown in the order it was said, and a bar that moved by a few steps
// since the last frame passes through each of them: the dialog goes through the same states
// as when every call was shown at once, only fewer of them reach the screen.
// No widget is ever touched off the dialog's thread.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "run/run_ports.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace karvelo::app {

struct RunWidgets {
  QPushButton* start = nullptr;
  QPushButton* exit = nullptr;
  QPushButton* stop = nullptr;
  QProgressBar* progress = nullptr;
  QLabel* status = nullptr;
};

class GuiRunPorts final : public DialogPort,
                          public ProgressSink,
                          public StatusLine,
                          public RunEndPort {
 public:
  using EndHandler = std::function<void(const RunOutcome&)>;

  // `owner` is the dialog: its thread shows what is published and carries out the calls, and
  // `onEnded` runs there too. The ports must outlive any run they were given to.
  GuiRunPorts(QWidget& owner, const RunWidgets& widgets, EndHandler onEnded);
  ~GuiRunPorts() override;
  GuiRunPorts(const GuiRunPorts&) = delete;
  GuiRunPorts& operator=(const GuiRunPorts&) = delete;

  // Dialog's thread only. From now on every call returns at once without touching a widget,
  // so a dialog that is going away can wait for a live run while serving its events.
  void Detach();

  void EnableButton(DialogButton button, bool enabled) override;
  void ShowWaitCursor() override;
  void RestoreCursor() override;

  void SetRange(int64_t upper) override;
  void SetStep(int32_t step) override;
  void StepIt() override;
  void SetPos(int64_t position) override;

  void SetText(std::string_view text) override;

  void RunEnded(const RunOutcome& outcome) override;

 private:
  // One published change, in the order of the calls.
  struct Change {
    enum class Kind { Range, Position, Text } kind;
    int64_t value = 0;  // Range: the upper end; Position: where the bar is to stand
    std::string text;
  };

  // Runs `action` on the owner's thread, after showing what was published, and returns when
  // it has run (or was dropped).
  void OnOwnerThread(const std::function<void()>& action);
  // Records a change under the lock, then has it shown: at once on the owner's thread, with
  // the next frame from any other.
  template <class Record>
  void Publish(Record record);
  void AddPosition(int64_t position);  // under the lock
  // Owner's thread: shows what was published since the last time, in order.
  void ShowPublished();
  void ShowRange(int64_t upper);
  void ShowPosition(int64_t position);

  QWidget& owner_;
  RunWidgets widgets_;
  EndHandler onEnded_;
  std::atomic<bool> detached_{false};

  // The progress as the run's calls left it, and the changes not shown yet; guarded by mutex_.
  std::mutex mutex_;
  int64_t upper_ = 0;
  int64_t position_ = 0;
  int32_t step_ = 1;
  std::vector<Change> changes_;
  // Set by the thread that asks for a frame, cleared by the owner's thread when it shows one:
  // at most one request is on its way at any time.
  std::atomic<bool> frameRequested_{false};
  QTimer frameTimer_;         // owner's thread; single shot, the rest of a frame's time
  QElapsedTimer sinceFrame_;  // owner's thread: since the last frame was shown

  // Owner's thread only: what the bar shows.
  int64_t shownUpper_ = 0;
  int64_t shownPosition_ = 0;
  int waitCursors_ = 0;
};

}  // namespace karvelo::app
