// What a run may do to its front end: drive the dialog's buttons and cursor, a progress bar
// and a status line. The GUI forwards each call to its own thread and waits; the command line
// draws a terminal bar; tests record the calls.
#pragma once

#include <cstdint>
#include <string_view>

namespace karvelo {

enum class DialogButton : int { Start = 1, Exit = 2, Stop = 7 };

class DialogPort {
 public:
  virtual ~DialogPort() = default;
  virtual void EnableButton(DialogButton button, bool enabled) = 0;
  virtual void ShowWaitCursor() = 0;
  virtual void RestoreCursor() = 0;
};

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void SetRange(int64_t upper) = 0;  // range 0 … upper
  virtual void SetStep(int32_t step) = 0;
  virtual void StepIt() = 0;
  virtual void SetPos(int64_t position) = 0;
};

class StatusLine {
 public:
  virtual ~StatusLine() = default;
  virtual void SetText(std::string_view text) = 0;
};

}  // namespace karvelo
