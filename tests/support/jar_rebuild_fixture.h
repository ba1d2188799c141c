// A run's worth of input for JAR rebuild tests: an output folder with tiles, a tile list and a
// calibration file, the rebuild's input pointing at them, and a viewer JAR beside it.
#pragma once

#include <string>
#include <vector>

#include "package/jar_rebuild.h"
#include "support/jar_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_inspect.h"

namespace karvelo::testing {

// The words a user reads for the outcome's failure; "" without one.
inline std::string FailureText(const JarRebuildOutcome& outcome) {
  return outcome.failure ? DescribeJarFailure(*outcome.failure) : std::string();
}

class JarRebuildFixture {
 public:
  JarRebuildFixture();

  // Writes the tiles (set/<name>, content "tile <name>"), the tile list and, unless the name is
  // empty, the calibration file beside the output folder; points the input at them.
  void MakeMap(const std::vector<std::string>& tileNames, const std::string& calibrationName);
  void WriteViewer(const std::vector<FixtureEntry>& entries);
  JarRebuildOutcome RunRebuild();

  std::string NewJarPath() const { return out + "/viewer.jar"; }
  // The new JAR's layout; fails the test when it is not the plain layout.
  ZipLayout NewJar() const;
  static std::vector<std::string> EntryNames(const ZipLayout& layout);
  // The uncompressed bytes of local entry i.
  static std::string Data(const ZipLayout& layout, size_t i);

  TempDir dir;
  std::string out;
  std::string viewerPath;
  std::string calibrationPath;
  JarRebuildInput input;
  std::vector<std::string> tilePaths;
  RecordingProgress progress;
  RecordingStatus status;
};

}  // namespace karvelo::testing
