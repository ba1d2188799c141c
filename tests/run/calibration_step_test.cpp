// The run's look at the calibration file: warnings in the outcome and as events, the map's
// area, and the copy left byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "geo/geo_area.h"
#include "run/job.h"
#include "support/map_fixture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;

// Runs a small map with different calibration files and checks what the run says about each. The
// fixture prepares a 1000 x 800 source and a job; RunWith copies a calibration file beside it,
// runs the job and checks what holds for all of these files: a completed run, four tiles, an
// unchanged copy and one event per warning. The tests then look at the returned outcome for the
// warnings and the area. The job and the event recorder are shared by the runs of one test, so
// RunWith clears the events first.
const std::string kCalibrations = std::string(KARVELO_TEST_DATA) + "/calibration/";

class CalibrationStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // WriteFixturePng and the calibration copy both write into this folder, so it is made first.
    fs::create_directories(dir_.path() / "maps");
    job_.source = dir_.File("maps/north.png");
    job_.outputFolder = dir_.File("out");
    job_.colourDepth = 24;
    // 1000 x 800 pixels in 500 x 400 tiles give 2 x 2 = 4 tiles, the count RunWith expects.
    job_.tileWidth = 500;
    job_.tileHeight = 400;
    ASSERT_TRUE(testing::WriteFixturePng(job_.source, 1000, 800));
  }

  // Runs with a copy of `fixture` named `name` as the calibration file.
  RunOutcome RunWith(const std::string& fixture, const std::string& name) {
    job_.calibration = dir_.File("maps/" + name);
    // copy_file throws if the target exists, unless told to overwrite; this lets a test run twice
    // under one name.
    fs::copy_file(fixture, job_.calibration, fs::copy_options::overwrite_existing);
    events_.Clear();
    RunOutcome outcome = RunJob(job_, {}, events_, StopToken());
    EXPECT_EQ(outcome.status, RunStatus::Completed);
    EXPECT_EQ(outcome.tilesWritten, 4);
    // Calibration warnings have a list of their own, so the general one stays empty even when the
    // calibration does not fit.
    EXPECT_TRUE(outcome.warnings.empty());
    EXPECT_EQ(ReadBytes(JoinPath(job_.outputFolder, name)), ReadBytes(job_.calibration));
    // Each warning was told as it was found.
    for (const std::string& warning : outcome.calibrationWarnings) {
      // Counted as exactly 1, so a warning that is told twice fails too.
      EXPECT_EQ(events_.Count("warning " + warning), 1) << warning;
    }
    return outcome;
  }

  testing::TempDir dir_;
  MapJob job_;
  testing::RecordingEvents events_;
};

TEST_F(CalibrationStepTest, ACalibrationForAnotherImageSizeIsWarnedOfAndCopied) {
  const RunOutcome outcome = RunWith(kCalibrations + "north-2000x1600.map", "north.map");
  EXPECT_EQ(outcome.calibrationWarnings,
            std::vector<std::string>{"calibration 'north.map' was made for an image of 2000 × "
                                     "1600 pixels; the source has 1000 × 800"});
  ASSERT_TRUE(outcome.area);
  // The mismatch in size does not cost the area: it is the same text as for the fitting file
  // below.
  EXPECT_EQ(AreaText(*outcome.area), "N 61.16°–61.25°, E 24.50°–24.70°");
}

TEST_F(CalibrationStepTest, AFittingCalibrationGivesTheAreaAlone) {
  const RunOutcome outcome = RunWith(kCalibrations + "lakeland-ozi.map", "north.map");
  EXPECT_EQ(outcome.calibrationWarnings, std::vector<std::string>{});
  ASSERT_TRUE(outcome.area);
  EXPECT_EQ(AreaText(*outcome.area), "N 61.16°–61.25°, E 24.50°–24.70°");
}

TEST_F(CalibrationStepTest, OtherFilesAreCopiedWithANoteOrNone) {
  // The upper-case extension is still looked at as a map file, and the warning gives the name with
  // its own letter case.
  RunOutcome outcome = RunWith(kCalibrations + "not-ozi.map", "north.MAP");
  EXPECT_EQ(outcome.calibrationWarnings,
            std::vector<std::string>{"calibration 'north.MAP' is not an OziExplorer map file "
                                     "(its first line does not name the format); it is copied "
                                     "as it is"});
  EXPECT_FALSE(outcome.area);
  // This extension brings neither a warning nor an area, though RunWith still checks that the file
  // was copied.
  outcome = RunWith(kCalibrations + "north.gmi", "north.gmi");
  EXPECT_EQ(outcome.calibrationWarnings, std::vector<std::string>{});
  EXPECT_FALSE(outcome.area);
}

// The bundled sample's calibration fits its map: no warning, and the area of its corners.
TEST_F(CalibrationStepTest, TheBundledSample) {
  const std::string sample = std::string(KARVELO_SOURCE_DIR) + "/data/sample/";
  job_.source = sample + "lakeland.png";
  // The source is now the sample image, so the tile size changes with it to keep to the four tiles
  // RunWith expects.
  job_.tileWidth = 1000;
  job_.tileHeight = 200;
  const RunOutcome outcome = RunWith(sample + "lakeland.map", "lakeland.map");
  EXPECT_EQ(outcome.calibrationWarnings, std::vector<std::string>{});
  ASSERT_TRUE(outcome.area);
  EXPECT_EQ(AreaText(*outcome.area), "N 61.16\u00b0\u201361.25\u00b0, E 24.50\u00b0\u201324.70\u00b0");
}

}  // namespace
}  // namespace karvelo
