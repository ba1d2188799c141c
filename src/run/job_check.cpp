#include "run/job_check.h"

#include "tiling/tile_choices.h"

namespace karvelo {

std::optional<std::string> JobProblem(const JobSpec& spec, const OutputPlan& plan) {
  if (std::optional<std::string> problem =
          TileChoicesProblem(spec.tileWidth, spec.tileHeight, spec.colourDepth)) {
    return problem;
  }
  if (std::optional<std::string> problem = WindowsNamesProblem(spec, plan)) return problem;
  if (std::optional<std::string> problem = InputProblem(spec)) return problem;
  if (std::optional<std::string> problem = CollisionProblem(spec, plan)) return problem;
  return OwnFolderProblem(plan);
}

std::optional<std::string> JobProblem(const JobSpec& spec) {
  return JobProblem(spec, PlanOutputs(spec));
}

}  // namespace karvelo
