// How long work reports itself: a progress bar and a status line. The GUI forwards each call
// to its own thread and waits; the command line draws a terminal bar; tests record the calls.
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
  // Shows the text at once.
  virtual void SetText(std::string_view text) = 0;
};

}  // namespace karvelo
