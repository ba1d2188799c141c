// Rebuilding the viewer JAR with the map that the run just cut.
#pragma once

#include <string>
#include <vector>

namespace karvelo {

struct JobSettings;
class ProgressSink;
class StatusLine;

struct JarRebuildOutcome {
  bool ok = false;                    // temporary folder made and both archives opened
  std::string failure;                // why not, when !ok
  std::vector<std::string> warnings;  // entries or map files that could not be carried
};

JarRebuildOutcome RebuildViewerJar(const JobSettings& settings, ProgressSink& progress,
                                   StatusLine& status);

// 1 when the temporary folder was made and both archives opened; 0 otherwise.
int InsertMapsIntoJar(const JobSettings& settings, ProgressSink& progress, StatusLine& status);

}  // namespace karvelo
