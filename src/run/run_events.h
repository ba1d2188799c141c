// What a run tells its front end while it works. Every call only reports and returns at once:
// a front end records or posts it and never makes the run wait for its screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/run_outcome.h"

namespace karvelo {

class RunEvents {
 public:
  virtual ~RunEvents() = default;
  // The run has entered `step`. A step that counts (the grid, the JAR) then reports
  // Progress(0, total) as the start of its own count.
  virtual void StepEntered(RunStep step) = 0;
  // `done` of `total` (0 <= done <= total).
  virtual void Progress(int64_t done, int64_t total) = 0;
  // The status line's text; empty when the run has nothing to show.
  virtual void Status(std::string_view text) = 0;
  // A problem that did not end the run; also in the outcome's warnings.
  virtual void Warning(std::string_view text) = 0;
};

// Hears nothing.
class NoRunEvents final : public RunEvents {
 public:
  void StepEntered(RunStep) override {}
  void Progress(int64_t, int64_t) override {}
  void Status(std::string_view) override {}
  void Warning(std::string_view) override {}
};

}  // namespace karvelo
