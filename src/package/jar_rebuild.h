// Rebuilding the viewer JAR with the map that the run just cut.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ports/progress.h"

namespace karvelo {

// What the rebuild needs of the run that cut the map.
struct JarRebuildInput {
  std::string outPath;     // the new JAR and the temporary folder go here
  std::string jarPath;     // the viewer JAR to carry over
  std::string calibrPath;  // may be empty
  std::string midletName;  // empty: the manifest is not rewritten
  std::string tileListPath;
  int32_t tileCount = 0;
  std::function<std::string(int32_t)> tilePath;  // full path of tile i, 0 <= i < tileCount
  std::function<bool()> stopRequested;           // polled between entries; empty: never
};

struct JarRebuildOutcome {
  // Temporary folder made, both archives opened and the new JAR completed. Single entries
  // that could not be carried do not make it false; they are warnings.
  bool ok = false;
  bool stopped = false;               // ended by a stop request; no new JAR
  std::string failure;                // why not, when !ok
  std::vector<std::string> warnings;  // entries or map files that could not be carried
};

JarRebuildOutcome RebuildViewerJar(const JarRebuildInput& input, ProgressSink& progress,
                                   StatusLine& status);

}  // namespace karvelo
