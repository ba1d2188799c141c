// The grid: the source cut into tiles, rows from the top, columns from the left, each tile
// saved and named in the tile list in grid order.
#pragma once

#include "imagekit/band_source.h"
#include "run/list_file.h"
#include "run/run_context.h"

namespace karvelo {

// Cuts every tile of the grid of `source` into the set folder and names it in `listFile`.
// A grid that is not cut whole leaves the outcome saying why (failed or stopped).
void CutGrid(RunContext& run, BandSource& source, ListFile& listFile);

}  // namespace karvelo
