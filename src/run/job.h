// One run of a job on the caller's thread: the output folders, the source opened, the tile
// list made, the grid cut into tiles, the calibration file copied and, when asked, the viewer
// JAR rebuilt with the tiles.
#pragma once

#include <cstdint>

#include "imagekit/decoders/decoder.h"
#include "run/map_job.h"
#include "run/run_events.h"
#include "run/run_outcome.h"
#include "run/stop_token.h"

namespace karvelo {

// How the source is decoded: band by band as the grid needs its rows (formats that cannot
// stream are decoded whole either way), or whole before the first tile. Both give the same
// files; the whole-image way is there to show it.
enum class SourceDecoding { kBands, kWholeImage };

// How a run uses the machine; the files it writes are the same whatever is chosen.
struct RunOptions {
  RunOptions(SourceDecoding decoding = SourceDecoding::kBands, unsigned threads = 0)
      : decoding(decoding), threads(threads) {}
  SourceDecoding decoding;
  // Threads that lower and save the tiles while the run's own thread cuts and quantizes the
  // next ones in grid order, and the next band is decoded: 0 one per core, 1 none (all on the
  // run's thread, one step after the other).
  unsigned threads;
  // Bytes a source decoded whole may take, and four times what one band may (BandSource).
  uint64_t memoryBudget = DecodeControl::kDefaultMemoryBudget;
};

// Runs the job and says how it ended. A job that the check before a run refuses
// (JobProblem) touches nothing. `stop` is asked before each tile, between the bands and the
// chunks of a copy, and before each JAR entry. The events are reported on this thread.
RunOutcome RunJob(const MapJob& job, const RunOptions& options, RunEvents& events,
                  StopToken stop);

}  // namespace karvelo
