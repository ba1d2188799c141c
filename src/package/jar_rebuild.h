// Rebuilding the viewer JAR with the map that the run just cut.
#pragma once

#include <string>
#include <vector>

namespace karvelo {

struct JobSettings;
class ProgressSink;
class StatusLine;

struct JarRebuildOutcome {
  // Temporary folder made, both archives opened and the new JAR completed. Single entries
  // that could not be carried do not make it false; they are warnings.
  bool ok = false;
  std::string failure;                // why not, when !ok
  std::vector<std::string> warnings;  // entries or map files that could not be carried
};

JarRebuildOutcome RebuildViewerJar(const JobSettings& settings, ProgressSink& progress,
                                   StatusLine& status);

// 1 when the rebuild's outcome is ok; 0 otherwise.
int InsertMapsIntoJar(const JobSettings& settings, ProgressSink& progress, StatusLine& status);

}  // namespace karvelo
