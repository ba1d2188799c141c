// A calibration file made from the source's georeferencing, for a run given none: written as
// <base>.map into the output folder and used as the map's calibration from there on (the JAR
// carries it, the outcome names it and the area it covers).
#pragma once

#include "imagekit/band_source.h"
#include "run/run_context.h"

namespace karvelo {

// Makes the calibration of the open `source` when it is georeferenced. What keeps one from
// being made or used is a calibration warning; the run goes on without a calibration.
void MakeCalibration(RunContext& run, const BandSource& source);

}  // namespace karvelo
