// A front end for run tests: records every call the run makes to its ports, in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ports/progress.h"
#include "run/run_outcome.h"
#include "run/run_ports.h"

namespace karvelo::testing {

// Records every call the run makes to its front end, in order. `onCall` runs after each call
// is recorded, on the worker thread, so a test can act at an exact point of the run.
class RecordingPorts : public DialogPort,
                       public ProgressSink,
                       public StatusLine,
                       public RunEndPort {
 public:
  std::vector<std::string> calls;
  std::function<void(const std::string&)> onCall;

  void EnableButton(DialogButton button, bool enabled) override {
    const char* name = button == DialogButton::Start  ? "Start"
                       : button == DialogButton::Exit ? "Exit"
                                                      : "Stop";
    Note(std::string(enabled ? "enable " : "disable ") + name);
  }
  void ShowWaitCursor() override { Note("wait cursor"); }
  void RestoreCursor() override { Note("restore cursor"); }
  void SetRange(int64_t upper) override { Note("range " + std::to_string(upper)); }
  void SetStep(int32_t step) override { Note("step " + std::to_string(step)); }
  void StepIt() override { Note("step it"); }
  void SetPos(int64_t position) override { Note("pos " + std::to_string(position)); }
  void SetText(std::string_view text) override { Note("text '" + std::string(text) + "'"); }
  void RunEnded(const RunOutcome& outcome) override {
    const char* status = outcome.status == RunStatus::Completed ? "completed"
                         : outcome.status == RunStatus::Stopped ? "stopped"
                                                                : "failed";
    endedOnWorker = std::this_thread::get_id() != mainThread;
    Note(std::string("ended ") + status + " " + std::to_string(outcome.tilesWritten));
  }
  std::thread::id mainThread = std::this_thread::get_id();
  bool endedOnWorker = false;

  int64_t Count(const std::string& call) const {
    return std::count(calls.begin(), calls.end(), call);
  }

 private:
  void Note(std::string call) {
    calls.push_back(call);
    if (onCall) onCall(call);
  }
};

}  // namespace karvelo::testing
