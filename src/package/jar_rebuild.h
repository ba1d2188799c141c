// Rebuilding the viewer JAR with the map that the run just cut.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/archive_limits.h"
#include "package/jar_failure.h"
#include "package/manifest.h"
#include "ports/progress.h"

namespace karvelo {

// The most that a viewer JAR's carried entries may expand to together. A phone's JAR holds
// classes, small resources and at most an earlier map; past this the rebuild would spend
// minutes and gigabytes on what no phone takes. Checked on the declared sizes before any
// entry is extracted (extraction never goes past an entry's declared size).
inline constexpr uint64_t kMostViewerExpansion = uint64_t{512} << 20;

// What the rebuild needs of the run that cut the map.
struct JarRebuildInput {
  std::string outPath;     // the new JAR and the temporary folder go here
  std::string jarPath;     // the viewer JAR to carry over
  std::string calibrPath;  // may be empty
  std::string midletName;  // empty: the manifest is not rewritten
  std::string tileListPath;
  int32_t tileCount = 0;
  std::function<std::string(int32_t)> tilePath;  // full path of tile i, 0 <= i < tileCount
  // Asked before each entry is written; true ends the rebuild at once. Empty: never.
  std::function<bool()> stopRequested;
  ArchiveLimits limits;  // what the new JAR can hold; tests lower them
  uint64_t maxViewerExpansion = kMostViewerExpansion;
};

struct JarRebuildOutcome {
  // Temporary folder made, both archives opened, every entry taken and the new JAR put at its
  // final name. Single entries that could not be read do not make it false; they are warnings.
  // Otherwise the final name holds what it held before.
  bool ok = false;
  bool stopped = false;               // ended on request; `failure` is then empty
  std::optional<JarFailure> failure;  // why not, when !ok and !stopped
  std::vector<std::string> warnings;  // entries or map files that could not be carried
  // What the viewer JAR held that was carried in full but deserves a word: an end record that
  // miscounts its entries, names it holds more than once.
  std::vector<std::string> notices;
  std::string jarPath;  // the new JAR, in the output folder; set once the viewer JAR is open
  // The new JAR's manifest as written (renamed); nothing when the JAR carries none or its
  // copy could not be read back.
  std::optional<SuiteIdentity> manifest;
};

JarRebuildOutcome RebuildViewerJar(const JarRebuildInput& input, ProgressSink& progress,
                                   StatusLine& status);

}  // namespace karvelo
