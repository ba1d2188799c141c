// A front end for run tests: records every event the run reports, in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_events.h"
#include "run/run_outcome.h"

namespace karvelo::testing {

inline const char* StepName(RunStep step) {
  switch (step) {
    case RunStep::Settings: return "Settings";
    case RunStep::OutputFolder: return "OutputFolder";
    case RunStep::SetFolder: return "SetFolder";
    case RunStep::Decode: return "Decode";
    case RunStep::ListFile: return "ListFile";
    case RunStep::Tile: return "Tile";
    case RunStep::Calibration: return "Calibration";
    case RunStep::Jar: return "Jar";
  }
  return "?";
}

// Records every event as a line ("enter Decode", "progress 3/8", "text 'Cutting map'",
// "warning ..."). `onEvent` runs after each is recorded, on the run's thread, so that a test
// can act at an exact point of the run (press Stop, fill the disk).
class RecordingEvents : public RunEvents {
 public:
  std::vector<std::string> events;
  std::function<void(const std::string&)> onEvent;
  // The last progress reported.
  int64_t done = 0;
  int64_t total = 0;

  void StepEntered(RunStep step) override { Note(std::string("enter ") + StepName(step)); }
  void Progress(int64_t doneNow, int64_t totalNow) override {
    done = doneNow;
    total = totalNow;
    Note("progress " + std::to_string(doneNow) + "/" + std::to_string(totalNow));
  }
  void Status(std::string_view text) override { Note("text '" + std::string(text) + "'"); }
  void Warning(std::string_view text) override { Note("warning " + std::string(text)); }

  void Clear() {
    events.clear();
    done = total = mostDone_ = 0;
  }

  int64_t Count(const std::string& event) const {
    return std::count(events.begin(), events.end(), event);
  }
  // The highest count of progress the run reported before it went back to 0.
  int64_t MostDone() const { return mostDone_; }

 private:
  void Note(std::string event) {
    mostDone_ = std::max(mostDone_, done);
    events.push_back(event);
    if (onEvent) onEvent(events.back());
  }
  int64_t mostDone_ = 0;
};

}  // namespace karvelo::testing
