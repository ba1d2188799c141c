// The check a job passes before it runs, made by the run itself and by the front ends before
// they start one: nothing is touched when it fails.
#pragma once

#include <optional>
#include <string>

#include "run/map_job.h"
#include "run/output_plan.h"

namespace karvelo {

// Why the job cannot run: a tile size or depth the grid cannot use, names Windows refuses,
// inputs the run must not open, outputs that would replace one another, an input or one of the
// run's own folders. Nothing when it can.
std::optional<std::string> JobProblem(const MapJob& job, const OutputPlan& plan);
std::optional<std::string> JobProblem(const MapJob& job);

}  // namespace karvelo
