// The JAR step of a run: the viewer JAR rebuilt with the list and the tiles the run made.
#pragma once

#include "run/run_context.h"

namespace karvelo {

// Rebuilds the viewer JAR of `run.job.jar` from the run's own list and tiles; a failure or
// a stop is recorded in the outcome with the rebuild's warnings and notices.
void RebuildJar(RunContext& run);

}  // namespace karvelo
