// The dialog's side of the run ports. The run calls them on its worker thread; each call is
// carried out on the dialog's thread while the worker waits for it, as a sent window message
// would be, so no widget is ever touched off the dialog's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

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

  // `owner` is the dialog: its thread carries out the calls, and `onEnded` runs there too.
  // The ports must outlive any run they were given to.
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
  // Runs `action` on the owner's thread and returns when it has run (or was dropped).
  void OnOwnerThread(const std::function<void()>& action);
  void ShowProgress();

  QWidget& owner_;
  RunWidgets widgets_;
  EndHandler onEnded_;
  std::atomic<bool> detached_{false};

  // Owner's thread only. QProgressBar counts in int: a range past INT_MAX is shown scaled.
  int64_t upper_ = 0;
  int64_t position_ = 0;
  int32_t step_ = 1;
  int waitCursors_ = 0;
};

}  // namespace karvelo::app
