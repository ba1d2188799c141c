// The tiling run: decode the source, cut it into tiles, write the tiles and the tile list,
// copy the calibration file and, when asked, rebuild the viewer JAR.
#pragma once

#include <cstdint>

#include "imagekit/decoders/decoder.h"
#include "ports/progress.h"
#include "run/job_settings.h"
#include "run/run_outcome.h"
#include "run/run_ports.h"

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

// Runs steps 1 to 11 on the caller's thread. `settings.dialog` may be null.
RunOutcome RunTiling(const JobSettings& settings, ProgressSink& progress, StatusLine& status,
                     RunOptions options = {});

// What StartTilingRun hands to the worker thread; it owns a copy of the settings, so the
// caller's record may change while the run lives. The sinks must outlive the run.
struct TilingStartBlock {
  JobSettings settings;
  ProgressSink* progress = nullptr;
  StatusLine* status = nullptr;
  RunEndPort* end = nullptr;
};

// Starts the run on a worker thread and returns 1 at once; 0 when a run is still live or the
// thread cannot be started. `end`, when given, hears the outcome on the worker thread after
// the end step.
int StartTilingRun(const JobSettings& settings, ProgressSink& progress, StatusLine& status,
                   RunEndPort* end = nullptr);

// The worker thread's routine: runs the steps and hands the outcome to the block's end port.
void TilingRun(const TilingStartBlock& block);

// The JAR step of a run: rebuilds the viewer JAR named in `settings` with the tile list and
// the tiles of the last run. 1 when the new JAR was completed; 0 otherwise.
int InsertMapsIntoJar(const JobSettings& settings, ProgressSink& progress, StatusLine& status);

// True from a successful StartTilingRun until its run has ended.
bool TilingRunLive();
// Waits until the worker of the last StartTilingRun has ended.
void WaitForTilingRun();

}  // namespace karvelo
