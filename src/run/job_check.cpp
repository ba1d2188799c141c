/*
 * Runs the checks in a fixed order and returns the first problem found, so a job with several
 * faults reports one at a time.
 */
#include "run/job_check.h"

#include "tiling/tile_choices.h"

namespace karvelo {

std::optional<std::string> JobProblem(const MapJob& job, const OutputPlan& plan) {
  if (std::optional<std::string> problem =
          TileChoicesProblem(job.tileWidth, job.tileHeight, job.colourDepth)) {
    return problem;
  }
  if (std::optional<std::string> problem = WindowsNamesProblem(job, plan)) return problem;
  if (std::optional<std::string> problem = InputProblem(job)) return problem;
  if (std::optional<std::string> problem = CollisionProblem(job, plan)) return problem;
  return OwnFolderProblem(plan);
}

// Works out the output plan itself, for callers that have none.
std::optional<std::string> JobProblem(const MapJob& job) {
  return JobProblem(job, PlanOutputs(job));
}

}  // namespace karvelo
