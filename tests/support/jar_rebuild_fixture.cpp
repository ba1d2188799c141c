/*
 * Sets up a temporary output folder and rebuild input, runs the rebuild and reads the resulting
 * archive back. The constructor fixes the paths, MakeMap fills in tiles and calibration,
 * WriteViewer supplies the source archive, and RunRebuild passes it all on with the recorders.
 * NewJar then parses the result for EntryNames and Data.
 */
#include "support/jar_rebuild_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace karvelo::testing {

JarRebuildFixture::JarRebuildFixture() {
  out = dir.File("out");
  std::filesystem::create_directories(out + "/set");
  std::filesystem::create_directory(dir.File("viewer"));
  viewerPath = dir.File("viewer/viewer.jar");
  input.outPath = out;
  input.jarPath = viewerPath;
  input.tileListPath = out + "/alps.set";
  // The callback captures `this` and looks up tilePaths at call time, so it sees later MakeMap
  // calls but is tied to this object. An index out of range throws.
  input.tilePath = [this](int32_t i) { return tilePaths.at(static_cast<size_t>(i)); };
  WriteText(input.tileListPath, "");
}

void JarRebuildFixture::MakeMap(const std::vector<std::string>& tileNames,
                                const std::string& calibrationName) {
  // A second call replaces the list and the paths, but tile files written earlier stay on disk.
  tilePaths.clear();
  std::string list;
  for (const std::string& name : tileNames) {
    const std::string path = out + "/set/" + name;
    WriteText(path, "tile " + name);
    tilePaths.push_back(path);
    list += name + "\r\n";
  }
  WriteText(input.tileListPath, list);
  calibrationPath.clear();
  if (!calibrationName.empty()) {
    calibrationPath = dir.File(calibrationName);
    WriteText(calibrationPath, "calibration of " + calibrationName);
  }
  input.calibrPath = calibrationPath;
}

void JarRebuildFixture::WriteViewer(const std::vector<FixtureEntry>& entries) {
  // On failure ASSERT_TRUE leaves only this method; the calling test runs on.
  ASSERT_TRUE(WriteFixtureJar(viewerPath, entries));
}

JarRebuildOutcome JarRebuildFixture::RunRebuild() {
  // Counted here, so changes a test makes to tilePaths are included.
  input.tileCount = static_cast<int32_t>(tilePaths.size());
  return RebuildViewerJar(input, progress, status);
}

ZipLayout JarRebuildFixture::NewJar() const {
  ZipLayout layout = InspectZip(ReadBytes(NewJarPath()));
  EXPECT_EQ(layout.error, "");
  return layout;
}

std::vector<std::string> JarRebuildFixture::EntryNames(const ZipLayout& layout) {
  std::vector<std::string> names;
  // Names come in central directory order while Data indexes the local headers, so an index fits
  // both only when the orders agree.
  for (const ZipCentralRecord& record : layout.centrals) names.push_back(record.name);
  return names;
}

std::string JarRebuildFixture::Data(const ZipLayout& layout, size_t i) {
  const ZipLocalHeader& local = layout.locals.at(i);
  // Method 0 means stored, so the bytes are returned as they are; other entries go through
  // InflateRaw.
  if (local.method == 0) return std::string(local.data.begin(), local.data.end());
  bool ok = false;
  std::string data = InflateRaw(local.data, ok);
  EXPECT_TRUE(ok) << local.name;
  return data;
}

}  // namespace karvelo::testing
