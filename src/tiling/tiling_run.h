// The tiling run: decode the source, cut it into tiles, write the tiles and the tile list,
// copy the calibration file and, when asked, rebuild the viewer JAR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tiling/job_settings.h"

namespace karvelo {

class ProgressSink;
class StatusLine;

enum class RunStatus { Completed, Stopped, Failed };

// Where a run failed.
enum class RunStep {
  Settings,  // tile size or depth choice the run cannot use; nothing was touched
  OutputFolder,
  SetFolder,
  Decode,
  ListFile,
  Tile,         // a tile image could not be made
  Calibration,  // the run went on to the JAR step after this one
  Jar,
};

struct RunFailure {
  RunStep step = RunStep::Settings;
  std::string path;    // the file or folder concerned, when there is one
  std::string reason;  // the operating system's or the decoder's text
};

struct RunOutcome {
  RunStatus status = RunStatus::Completed;
  // Empty unless status is Failed. Usually one entry; a failed calibration copy can be
  // followed by a failed JAR step.
  std::vector<RunFailure> failures;
  int64_t tilesWritten = 0;  // tiles saved
  int64_t tilesMade = 0;     // tiles named in the list file
  int64_t columns = 0;
  int64_t rows = 0;
  bool jarBuilt = false;
  // Problems that did not end the run: tiles not saved, list file writes, JAR entries.
  std::vector<std::string> warnings;
};

// "cannot decode 'x.pcx': Decode: Unknown or wrong format": one line naming what failed.
std::string DescribeFailure(const RunFailure& failure);

// Runs steps 1 to 11 on the caller's thread. `settings.dialog` may be null.
RunOutcome RunTiling(const JobSettings& settings, ProgressSink& progress, StatusLine& status);

// What StartTilingRun hands to the worker thread; it owns a copy of the settings, so the
// caller's record may change while the run lives. The sinks must outlive the run.
struct TilingStartBlock {
  JobSettings settings;
  ProgressSink* progress = nullptr;
  StatusLine* status = nullptr;
};

// Starts the run on a worker thread and returns 1 at once; 0 when a run is still live or the
// thread cannot be started.
int StartTilingRun(const JobSettings& settings, ProgressSink& progress, StatusLine& status);

// The worker thread's routine: runs the steps and drops the outcome, as the dialog stays quiet.
void TilingRun(const TilingStartBlock& block);

// True from a successful StartTilingRun until its run has ended.
bool TilingRunLive();
// Waits until the worker of the last StartTilingRun has ended.
void WaitForTilingRun();

}  // namespace karvelo
