// How long work reports itself: a progress bar and a status line. Calls must return quickly:
// the GUI records them and shows the latest at the screen's pace; the command line draws a
// terminal bar; tests record the calls.
#pragma once

#include <cstdint>
#include <string_view>

namespace karvelo {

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
  // Shows the text, after what was reported before it.
  virtual void SetText(std::string_view text) = 0;
};

}  // namespace karvelo
