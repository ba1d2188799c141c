// The run's progress bar and status line on a terminal: one line on stderr, redrawn in place
// at most ten times a second. When disabled it draws nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "run/run_events.h"

namespace karvelo::cli {

class TerminalProgress final : public RunEvents {
 public:
  // `fd` is where the bar goes (stderr); nothing is drawn unless `enabled`.
  TerminalProgress(int fd, bool enabled);
  ~TerminalProgress() override;

  // The grid and the JAR step each count from their start, with a rate of their own.
  void StepEntered(RunStep step) override;
  void Progress(int64_t done, int64_t total) override;
  void Status(std::string_view text) override;
  // Warnings are written with the outcome, after the bar.
  void Warning(std::string_view) override {}

  // Removes the bar so that the lines after it start clean.
  void Clear();

  // The line drawn for a phase `label` at `done` of `total` after `seconds`, `width` columns.
  static std::string FormatLine(const std::string& label, int64_t done, int64_t total,
                                double seconds, int width);

 private:
  void Draw(bool force);
  int Columns() const;

  int fd_;
  bool enabled_;
  bool drawn_ = false;
  std::string label_;
  int64_t total_ = 0;
  int64_t done_ = 0;
  bool countStarts_ = false;  // the next Progress starts a count
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace karvelo::cli
