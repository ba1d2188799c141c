// What a run may do to its front end beyond progress and status: drive the dialog's buttons
// and cursor, and hear how the run ended. The GUI forwards each call to its own thread and
// waits; the command line has no dialog; tests record the calls.
#pragma once

#include "ports/progress.h"

namespace karvelo {

struct RunOutcome;

enum class DialogButton : int { Start = 1, Exit = 2, Stop = 7 };

class DialogPort {
 public:
  virtual ~DialogPort() = default;
  virtual void EnableButton(DialogButton button, bool enabled) = 0;
  virtual void ShowWaitCursor() = 0;
  virtual void RestoreCursor() = 0;
};

// Told once, on the worker thread, after the run's end step has restored the dialog.
class RunEndPort {
 public:
  virtual ~RunEndPort() = default;
  virtual void RunEnded(const RunOutcome& outcome) = 0;
};

}  // namespace karvelo
