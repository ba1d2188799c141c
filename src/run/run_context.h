// What the steps of one run share while it works: its choices, its plan, its front end and
// the outcome they fill in. Internal to the run.
#pragma once

#include <string>

#include "run/job.h"
#include "run/output_plan.h"

namespace karvelo {

struct RunContext {
  const MapJob& job;
  const RunOptions& options;
  RunEvents& events;
  StopToken stop;
  OutputPlan plan;
  RunOutcome outcome;
  RunStep step = RunStep::Settings;  // the step being worked on, for an unexpected failure

  // Enters `step` and tells the front end.
  void Enter(RunStep next);
  // Ends the run as failed at `failed`, naming `path` when there is one.
  void Fail(RunStep failed, std::string path, std::string reason);
  // Notes a problem that leaves the output short without ending the run.
  void Warn(std::string text);
  // Notes what the calibration tells about the map; the output is as asked all the same.
  void WarnCalibration(std::string text);
};

}  // namespace karvelo
