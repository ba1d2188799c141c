/*
 * Runs whole tiling jobs on a generated picture in a temporary folder and checks what they leave:
 * the outcome, the recorded events, the tile list and the files on disk. The fixture sets up a
 * valid job; a test changes the job or the folder, may hook an event to raise the stop flag or
 * throw at a known moment, and then calls Run. Between runs in one test only the event record is
 * cleared, so the job, the hook, the stop flag and the output folder carry over unless the test
 * resets them. A refusal before cutting shows as a failure of the Settings step.
 */
#include "run/job.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/folder_lock.h"
#include "imagekit/image.h"
#include "support/map_fixture.h"
#include "support/png_inspect.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "tiling/octree_quantizer.h"
#include "tiling/tile_choices.h"
#include "tiling/tile_convert.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::FileNamesIn;
using testing::ReadBytes;
using testing::ReadCrLfLines;
using testing::ReadPngRgb;
using testing::RecordingEvents;
using testing::WriteBytes;
using testing::WriteFixturePng;

class TilingRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "maps");
    source_ = dir_.File("maps/north.png");
    // 1000 x 800 pixels in tiles of the job's default size, 300 x 400, make 4 columns and 2 rows.
    // The output folder is only named here, not made, so tests can tell a refused run by its
    // absence.
    out_ = dir_.File("out");
    ASSERT_TRUE(WriteFixturePng(source_, 1000, 800));
    job_.source = source_;
    job_.outputFolder = out_;
    // Tiles keep their pixels: lowering the depth is slow in sanitizer builds and is not what
    // these tests look at. GridShapes runs at the default depth.
    job_.colourDepth = 24;
  }

  // Runs the job on this thread with a fresh record of its events; the outcome stays in last_.
  RunOutcome Run(RunOptions options = {}) {
    // Clear drops the recorded events but keeps the onEvent hook, which is why tests can set the
    // hook before calling Run. `stop_` is not lowered here either: a test that runs again after a
    // stop has to do it.
    events_.Clear();
    last_ = RunJob(job_, options, events_, StopToken(stop_));
    return last_;
  }

  std::string Out(const std::string& name) const { return JoinPath(out_, name); }
  std::vector<std::string> ListNames() const {
    const auto list = ReadCrLfLines(Out("north.set"));
    // EXPECT, not ASSERT: the fatal form returns without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(list.ok);
    return list.lines;
  }
  // The bar of a run that reached its grid of `tiles` tiles and saved `made` of them: it
  // counted up to `made` of `tiles`, and the status line was left empty.
  void ExpectBar(int64_t tiles, int64_t made) const {
    EXPECT_EQ(events_.total, tiles);
    EXPECT_EQ(events_.MostDone(), made);
    EXPECT_EQ(events_.Count("text 'Cutting map'"), 1);
    ASSERT_FALSE(events_.events.empty());
    EXPECT_EQ(events_.events.back(), "text ''");
  }

  testing::TempDir dir_;
  std::string source_;
  std::string out_;
  MapJob job_;
  std::atomic<bool> stop_{false};
  RecordingEvents events_;
  RunOutcome last_;
};

// Names are base_x_y.png with the tile's pixel offset in the source, row by row: x runs through 0,
// 300, 600 and 900 before y moves from 0 to 400.
const std::vector<std::string> kNorthGrid = {
    "north_0_0.png",   "north_300_0.png",   "north_600_0.png",   "north_900_0.png",
    "north_0_400.png", "north_300_400.png", "north_600_400.png", "north_900_400.png"};

TEST_F(TilingRunTest, CompleteRunWritesGridListAndTilePathsInGridOrder) {
  ASSERT_EQ(Run().status, RunStatus::Completed);
  ExpectBar(8, 8);
  EXPECT_EQ(events_.events.end()[-2], "progress 0/8");  // the bar back at 0 after the grid
  EXPECT_EQ(ListNames(), kNorthGrid);
  EXPECT_EQ(last_.listPath, Out("north.set"));
  EXPECT_EQ(last_.tilesWritten, 8);

  // The JAR step's tiles are the list's, as full paths, in the same order.
  std::vector<std::string> expectedPaths;
  for (const std::string& name : kNorthGrid) expectedPaths.push_back(JoinPath(Out("set"), name));
  EXPECT_EQ(last_.tilePaths, expectedPaths);

  std::vector<std::string> sortedNames = kNorthGrid;
  std::sort(sortedNames.begin(), sortedNames.end());
  EXPECT_EQ(FileNamesIn(Out("set")), sortedNames);
  for (const std::string& name : kNorthGrid) {
    const auto tile = ReadPngRgb(Out("set/" + name));
    ASSERT_TRUE(tile.ok) << name;
    // The last column starts at 900 and has 1000 - 900 = 100 pixels left; 800 divides by 400, so
    // both rows are full height.
    const bool lastColumn = name.starts_with("north_900_");
    EXPECT_EQ(tile.width, lastColumn ? 100u : 300u) << name;
    EXPECT_EQ(tile.height, 400u) << name;
  }
}

TEST_F(TilingRunTest, TilesHoldTheSourceRectangleAtTheirOffsets) {
  Run();  // at 24 bits every pixel must come through unchanged
  for (const auto& [name, x0, y0] :
       {std::tuple{"north_0_0.png", 0u, 0u}, std::tuple{"north_900_400.png", 900u, 400u},
        std::tuple{"north_300_400.png", 300u, 400u}}) {
    const auto tile = ReadPngRgb(Out(std::string("set/") + name));
    ASSERT_TRUE(tile.ok) << name;
    // Samples a coarse lattice instead of each pixel: a 300 x 400 tile gets 11 x 11 probes. Pixel
    // (29, 37) of north_900_400.png, for example, has to equal pixel (929, 437) of the source.
    for (uint32_t y = 0; y < tile.height; y += 37) {
      for (uint32_t x = 0; x < tile.width; x += 29) {
        ASSERT_EQ(tile.At(x, y), testing::FixturePixel(x0 + x, y0 + y))
            << name << " " << x << "," << y;
      }
    }
  }
}

TEST_F(TilingRunTest, GridShapes) {
  struct Case {
    uint32_t width, height;
    int32_t tileWidth, tileHeight;
    std::vector<std::string> names;
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
  };
  const Case cases[] = {
      // Exact division: no narrower edge tiles.
      {60,
       80,
       30,
       40,
       {"north_0_0.png", "north_30_0.png", "north_0_40.png", "north_30_40.png"},
       {{30, 40}, {30, 40}, {30, 40}, {30, 40}}},
      // Smaller than one tile: one tile of the source's own size.
      {120, 90, 300, 400, {"north_0_0.png"}, {{120, 90}}},
      // Offsets step by the tile size also where the last row is shorter.
      {5, 7, 5, 3, {"north_0_0.png", "north_0_3.png", "north_0_6.png"}, {{5, 3}, {5, 3}, {5, 1}}},
  };
  job_.colourDepth = MapJob{}.colourDepth;  // through the quantizer
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    // Tiles of the case before would otherwise stay in the set folder, as a run leaves other tiles
    // alone.
    fs::remove_all(out_);
    events_.Clear();
    ASSERT_TRUE(WriteFixturePng(source_, c.width, c.height));
    job_.tileWidth = c.tileWidth;
    job_.tileHeight = c.tileHeight;
    Run();
    EXPECT_EQ(ListNames(), c.names);
    ExpectBar(static_cast<int64_t>(c.names.size()), static_cast<int64_t>(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i) {
      const auto tile = ReadPngRgb(Out("set/" + c.names[i]));
      ASSERT_TRUE(tile.ok) << c.names[i];
      // In the 5 x 7 case the rows start at 0, 3 and 6, which leaves 7 - 6 = 1 row of pixels for
      // the last tile.
      EXPECT_EQ(std::pair(tile.width, tile.height), c.sizes[i]) << c.names[i];
    }
  }
}

TEST_F(TilingRunTest, BaseNameIsTheFileNameWithoutItsLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"maps/north", "north"},
      {"maps/north.sheet.v2.png", "north.sheet.v2"},
      {"maps.d/plain", "plain"},  // a dot in a folder name is not an extension
  };
  // Only the part after the last slash is searched for the last dot. `maps/north` has no extension
  // at all, yet its PNG content is still decoded. A 10 x 10 picture fits in one tile, so each list
  // holds a single _0_0 name.
  for (const auto& [file, base] : cases) {
    fs::create_directories(fs::path(dir_.File(file)).parent_path());
    ASSERT_TRUE(WriteFixturePng(dir_.File(file), 10, 10));
    job_.source = dir_.File(file);
    Run();
    EXPECT_EQ(last_.listPath, Out(std::string(base) + ".set"));
    const auto list = ReadCrLfLines(last_.listPath);
    EXPECT_EQ(list.lines, std::vector<std::string>{std::string(base) + "_0_0.png"}) << file;
    EXPECT_TRUE(fs::exists(Out(std::string("set/") + base + "_0_0.png"))) << file;
  }
}

TEST_F(TilingRunTest, StopDuringDecodingLeavesAnEmptyListAndNoTiles) {
  // Stop is pressed as the source is opened. A source read band-wise has only its header
  // read then, so the stop takes effect before the first tile; one decoded whole stops
  // part-way through its decoding, before the grid.
  const struct {
    SourceDecoding decoding;
    bool gridReached;
  } cases[] = {{SourceDecoding::kBands, true}, {SourceDecoding::kWholeImage, false}};
  for (const auto& c : cases) {
    fs::remove_all(out_);
    // Still raised from the case before; left so, the second case would be stopped from the start.
    stop_ = false;
    // The flag goes up inside the event callback, so the moment of the stop is the same in each
    // execution instead of a matter of timing.
    events_.onEvent = [this](const std::string& event) {
      if (event == "enter Decode") stop_ = true;
    };
    const RunOutcome outcome = Run(RunOptions(c.decoding));
    EXPECT_EQ(outcome.status, RunStatus::Stopped);
    EXPECT_EQ(events_.Count("enter Tile"), c.gridReached ? 1 : 0);
    EXPECT_EQ(events_.MostDone(), 0);
    EXPECT_EQ(events_.total, c.gridReached ? 8 : 0);
    const auto list = ReadCrLfLines(Out("north.set"));
    EXPECT_TRUE(list.ok);
    EXPECT_TRUE(list.lines.empty());
    EXPECT_TRUE(FileNamesIn(Out("set")).empty());
    EXPECT_EQ(std::ssize(last_.tilePaths), 0);
    EXPECT_TRUE(stop_);  // the run only reads the flag
  }
}

TEST_F(TilingRunTest, StopMidGridKeepsExactlyTheTilesMade) {
  WriteBytes(dir_.File("maps/north.map"), {'c', 'a', 'l'});
  job_.calibration = dir_.File("maps/north.map");
  events_.onEvent = [this](const std::string& event) {
    if (event == "progress 3/8") stop_ = true;
  };
  EXPECT_EQ(Run().status, RunStatus::Stopped);
  // Tiles already handed to other threads when the stop came are finished; with one thread
  // the run stops after exactly 3. Whatever the count, the list, the files, the tile paths
  // and the bar all name the same first tiles of the grid.
  const int64_t made = last_.tilesWritten;
  ASSERT_GE(made, 3);
  ASSERT_LT(made, 8);
  ExpectBar(8, made);
  std::vector<std::string> names(kNorthGrid.begin(), kNorthGrid.begin() + made);
  EXPECT_EQ(ListNames(), names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(FileNamesIn(Out("set")), names);
  EXPECT_EQ(std::ssize(last_.tilePaths), made);
  EXPECT_FALSE(fs::exists(Out("north.map")));  // no calibration copy after a stop

  // The next run on the same folder replaces the list normally.
  events_.onEvent = nullptr;
  stop_ = false;
  EXPECT_EQ(Run().status, RunStatus::Completed);
  ExpectBar(8, 8);
  EXPECT_EQ(ListNames(), kNorthGrid);
  EXPECT_EQ(ReadBytes(Out("north.map")), (std::vector<unsigned char>{'c', 'a', 'l'}));
}

TEST_F(TilingRunTest, LargeGridGetsItsWholeTileCountAsProgressRange) {
  // 1 x 1 tiles on a 300 x 300 source give 300 * 300 = 90,000 tiles, a count that does not fit in
  // 16 bits (at most 65,535).
  ASSERT_TRUE(WriteFixturePng(source_, 300, 300));
  job_.tileWidth = 1;
  job_.tileHeight = 1;
  // This progress event is sent once the grid is known and before a tile is cut, so the test
  // checks the range without making any of the files.
  events_.onEvent = [this](const std::string& event) {
    if (event == "progress 0/90000") stop_ = true;  // stop before the first of 90,000 tiles
  };
  EXPECT_EQ(Run().status, RunStatus::Stopped);
  ExpectBar(90000, 0);
}

TEST_F(TilingRunTest, SecondRunReplacesTheListAndLeavesOtherTilesAlone) {
  Run();
  // 500 x 500 tiles on 1000 x 800 give 2 columns and 2 rows, the lower row 300 high. Only
  // north_0_0.png has a name that the first grid used too.
  job_.tileWidth = 500;
  job_.tileHeight = 500;
  Run();
  const std::vector<std::string> second = {"north_0_0.png", "north_500_0.png", "north_0_500.png",
                                           "north_500_500.png"};
  EXPECT_EQ(ListNames(), second);
  EXPECT_EQ(std::ssize(last_.tilePaths), 4);
  EXPECT_EQ(FileNamesIn(Out("set")).size(), 11u);  // 8 old, 3 new names, north_0_0 replaced
  EXPECT_TRUE(fs::exists(Out("set/north_900_400.png")));
  const auto replaced = ReadPngRgb(Out("set/north_0_0.png"));
  EXPECT_EQ(std::pair(replaced.width, replaced.height), std::pair(500u, 500u));
}

TEST_F(TilingRunTest, UndecodableSourceEndsAfterTheFolders) {
  // Plain text under a .png name: the file is regular and readable, so the run gets past its
  // checks on the settings and fails only on decoding.
  WriteBytes(source_, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  const RunOutcome outcome = Run();
  EXPECT_EQ(events_.Count("enter Decode"), 1);
  EXPECT_EQ(events_.Count("enter ListFile"), 0);
  EXPECT_EQ(events_.events.back(), "text ''");
  // The order shown is folders, decoding, then list file: a decoding failure leaves the set folder
  // behind but no list.
  EXPECT_TRUE(fs::is_directory(Out("set")));
  EXPECT_FALSE(fs::exists(Out("north.set")));
  EXPECT_TRUE(outcome.tilePaths.empty());
  EXPECT_TRUE(outcome.listPath.empty());
  EXPECT_EQ(outcome.status, RunStatus::Failed);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(DescribeFailure(outcome.failures[0]),
            "source '" + source_ + "': Unknown or wrong format");
}

TEST_F(TilingRunTest, TileSizeBelowOneIsRefusedBeforeAnyFolder) {
  for (const auto& [width, height] : {std::pair{0, 400}, std::pair{300, 0}, std::pair{-5, -5}}) {
    job_.tileWidth = width;
    job_.tileHeight = height;
    const RunOutcome outcome = Run();
    EXPECT_FALSE(fs::exists(out_)) << width << "x" << height;
    EXPECT_TRUE(events_.events.empty()) << width << "x" << height;
    EXPECT_EQ(outcome.status, RunStatus::Failed);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].step, RunStep::Settings);
  }
}

TEST_F(TilingRunTest, CalibrationCopy) {
  const std::string calibration = dir_.File("maps/north.map");
  WriteBytes(calibration, {'m', 'a', 'p', '\r', '\n'});

  // An empty path copies nothing.
  Run();
  // FileNamesIn leaves folders out, which is why set is missing from the expected names.
  EXPECT_EQ(FileNamesIn(out_), std::vector<std::string>{"north.set"});

  // A file already at the destination is replaced, byte for byte.
  job_.calibration = calibration;
  // The old copy has 9 bytes and the new one 5, so a write over it without truncation would leave
  // a tail. The carriage return in the new bytes would reveal a text-mode conversion.
  WriteBytes(Out("north.map"), {'o', 'l', 'd', ' ', 'c', 'o', 'p', 'y', '!'});
  Run();
  EXPECT_EQ(ReadBytes(Out("north.map")), ReadBytes(calibration));
  EXPECT_EQ(FileNamesIn(out_), (std::vector<std::string>{"north.map", "north.set"}));
}

#ifndef _WIN32  // links and FIFOs as POSIX makes them
// The copy's destination is the output folder plus the calibration file's name, so each spelling
// here leads to the file it would be copied onto. Opening that file for writing before reading it
// would empty it, so the run has to recognise the same file behind different paths.
TEST_F(TilingRunTest, CalibrationThatIsTheDestinationIsLeftIntact) {
  fs::create_directories(out_);
  const std::vector<unsigned char> bytes = {'k', 'e', 'e', 'p', '\r', '\n'};
  WriteBytes(Out("north.map"), bytes);
  fs::create_directory_symlink(out_, dir_.File("out-link"));
  ASSERT_EQ(::link(Out("north.map").c_str(), dir_.File("maps/hard.map").c_str()), 0);
  // POSIX resolves `set/..` through the real folder, so set has to exist for that spelling to
  // open.
  fs::create_directories(Out("set"));
  // A second name for the same file: emptying either name would empty both, which is why both are
  // read back after each run.
  ASSERT_EQ(::link(Out("north.map").c_str(), Out("hard.map").c_str()), 0);

  const std::string spellings[] = {out_ + "/./north.map", out_ + "//north.map",
                                   dir_.File("out-link/north.map"), out_ + "/set/../north.map",
                                   Out("hard.map")};
  for (const std::string& spelling : spellings) {
    job_.calibration = spelling;
    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.status, RunStatus::Completed) << spelling;
    EXPECT_EQ(ReadBytes(Out("north.map")), bytes) << spelling;
    EXPECT_EQ(ReadBytes(Out("hard.map")), bytes) << spelling;
  }
  // Nothing half-copied stays behind.
  EXPECT_EQ(FileNamesIn(out_), (std::vector<std::string>{"hard.map", "north.map", "north.set"}));
}
#endif

TEST_F(TilingRunTest, FailuresNameTheStepAndTheReason) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    RunStep step;
    std::string message;
  };
  const std::string blocker = dir_.File("blocker");
  const Case cases[] = {
      {"output folder through a file",
       [&] {
         // A regular file stands where a parent folder is needed, so making the path below it
         // fails with the system's "Not a directory".
         WriteBytes(blocker, {'x'});
         job_.outputFolder = JoinPath(blocker, "out");
       },
       RunStep::OutputFolder,
       "cannot make output folder '" + JoinPath(blocker, "out") + "': Not a directory"},
      {"list file is a folder", [&] { fs::create_directories(Out("north.set")); },
       RunStep::ListFile, "cannot write tile list '" + Out("north.set") + "': Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undo the case before: its folder, its blocker file and its change of the output path.
    // Removing a blocker that is not there is no error.
    fs::remove_all(out_);
    fs::remove(blocker);
    job_.outputFolder = out_;
    c.arrange();
    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.status, RunStatus::Failed);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].step, c.step);
    EXPECT_EQ(DescribeFailure(outcome.failures[0]), c.message);
    EXPECT_EQ(std::ssize(last_.tilePaths), 0);
  }
}

TEST_F(TilingRunTest, ListFileNeverReplacesTheSource) {
  // north.set cut into its own folder would name its list north.set too.
  const std::string source = JoinPath(dir_.File("maps"), "north.set");
  ASSERT_TRUE(WriteFixturePng(source, 20, 20));
  const auto before = ReadBytes(source);
  job_.source = source;
  // The list goes to output folder + base name + .set, which is here maps/north.set, the source
  // itself.
  job_.outputFolder = dir_.File("maps");
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.status, RunStatus::Failed);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].step, RunStep::Settings);
  EXPECT_EQ(outcome.failures[0].reason,
            "the tile list '" + source + "' would replace the source '" + source + "'");
  EXPECT_EQ(ReadBytes(source), before);
  EXPECT_TRUE(events_.events.empty());  // refused before the run began
}

#ifndef _WIN32  // links and FIFOs as POSIX makes them
TEST_F(TilingRunTest, InputsAndOutputsThatWouldCollideAreRefusedBeforeCutting) {
  const std::string calibration = dir_.File("maps/north.map");
  WriteBytes(calibration, {'c'});
  const std::string viewer = dir_.File("maps/viewer.jar");
  WriteBytes(viewer, {'P', 'K'});
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string reason;
  };
  const Case cases[] = {
      {"JAR named like the calibration file",
       [&] {
         job_.calibration = calibration;
         // The new JAR takes the viewer's file name, so nm/north.map leads to north.map in the
         // output folder. No such viewer file is made: the clash of names is found without it.
         job_.jar = JarPart{dir_.File("nm/north.map"), ""};
       },
       "the calibration copy '" + Out("north.map") + "' and the new JAR '" + Out("north.map") +
           "' would have the same name"},
      {"calibration file named like the list",
       [&] {
         WriteBytes(dir_.File("maps/north.set"), {'c'});
         job_.calibration = dir_.File("maps/north.set");
       },
       "the tile list '" + Out("north.set") + "' and the calibration copy '" + Out("north.set") +
           "' would have the same name"},
      {"viewer JAR in the output folder",
       [&] {
         fs::create_directories(out_);
         WriteBytes(Out("viewer.jar"), {'P', 'K'});
         job_.jar = JarPart{Out("viewer.jar"), ""};
       },
       "the new JAR '" + Out("viewer.jar") + "' would replace the viewer JAR '" +
           Out("viewer.jar") + "'"},
      {"calibration file among the tiles",
       [&] {
         fs::create_directories(Out("set"));
         // The copy would go to the output folder itself and clash with nothing; it is the
         // original that lies at the path of this run's second tile.
         WriteBytes(Out("set/north_300_0.png"), {'c'});
         job_.calibration = Out("set/north_300_0.png");
       },
       "a tile of this run would replace the calibration file '" + Out("set/north_300_0.png") +
           "'"},
      {"calibration file named like the tile folder",
       [&] {
         WriteBytes(dir_.File("maps/set"), {'c'});
         job_.calibration = dir_.File("maps/set");
       },
       "the tile folder '" + Out("set") + "' and the calibration copy '" + Out("set") +
           "' would have the same name"},
      {"viewer JAR named like the tile folder in other letter case",
       [&] {
         // Names that differ only in letter case count as the same, since on a case-insensitive
         // file system SET and set are one entry.
         WriteBytes(dir_.File("maps/SET"), {'P', 'K'});
         job_.jar = JarPart{dir_.File("maps/SET"), ""};
       },
       "the tile folder '" + Out("set") + "' and the new JAR '" + Out("SET") +
           "' would have the same name"},
      {"calibration file named like the JAR step's working folder",
       [&] {
         // tmp is taken only when the job has a JAR step, hence the viewer in this case.
         WriteBytes(dir_.File("maps/tmp"), {'c'});
         job_.calibration = dir_.File("maps/tmp");
         job_.jar = JarPart{viewer, ""};
       },
       "the JAR step's working folder '" + Out("tmp") + "' and the calibration copy '" +
           Out("tmp") + "' would have the same name"},
      {"source reached through a link where the list goes",
       [&] {
         // The picture really lies at link.set in the output folder and the source is a link to
         // it. The base name is link, so the list would land on the picture; comparing path texts
         // alone would miss that.
         fs::create_directories(out_);
         fs::copy_file(source_, Out("link.set"));
         fs::create_symlink(Out("link.set"), dir_.File("maps/link.png"));
         job_.source = dir_.File("maps/link.png");
       },
       "the tile list '" + Out("link.set") + "' would replace the source '" +
           dir_.File("maps/link.png") + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    std::error_code ignored;
    fs::remove(dir_.File("maps/link.png"), ignored);
    // A fresh job drops the calibration file and JAR of the case before, which could cause a
    // refusal of their own.
    job_ = MapJob{};
    job_.source = source_;
    job_.outputFolder = out_;
    job_.colourDepth = 24;
    c.arrange();
    events_.Clear();
    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.status, RunStatus::Failed);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].step, RunStep::Settings);
    EXPECT_EQ(outcome.failures[0].reason, c.reason);
    EXPECT_TRUE(events_.events.empty());
    EXPECT_FALSE(fs::exists(Out("set/north_0_0.png")));
  }
}
#endif

#ifndef _WIN32  // links and FIFOs as POSIX makes them
TEST_F(TilingRunTest, InputsTheRunMustNotOpenAreRefusedAtOnce) {
  const std::string fifo = dir_.File("maps/pipe");
  // Opening a FIFO for reading waits for a writer, and there is none here: a run that opened it
  // would hang instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string newline = dir_.File("maps/nl\nmap.png");
  // The content is a valid picture, so only the name can be the cause. The list holds one name per
  // line, and a line break would split this one in two.
  fs::copy_file(source_, newline);
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string reason;
  };
  const Case cases[] = {
      {"FIFO as source", [&] { job_.source = fifo; },
       "the source '" + fifo + "' is not a regular file"},
      {"FIFO as calibration file", [&] { job_.calibration = fifo; },
       "the calibration file '" + fifo + "' is not a regular file"},
      {"FIFO as viewer JAR",
       [&] {
         job_.jar = JarPart{fifo, ""};
       },
       "the viewer JAR '" + fifo + "' is not a regular file"},
      {"source named with a line break", [&] { job_.source = newline; },
       "the source's file name holds a control character, which the tile list cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    job_ = MapJob{};
    job_.source = source_;
    job_.outputFolder = out_;
    c.arrange();
    const RunOutcome outcome = Run();
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].step, RunStep::Settings);
    EXPECT_EQ(outcome.failures[0].reason, c.reason);
    EXPECT_FALSE(fs::exists(out_));
  }
}
#endif

#ifndef _WIN32  // links and FIFOs as POSIX makes them
TEST_F(TilingRunTest, LinkInTheSetFolderIsReplacedNeverWrittenThrough) {
  const std::string userFile = dir_.File("maps/precious.bin");
  WriteBytes(userFile, {'k', 'e', 'e', 'p'});
  fs::create_directories(Out("set"));
  // Both links sit at paths the run writes, the first tile and the list. Opening either for
  // writing would follow the link and overwrite the user's file; the run has to put a new file in
  // the link's place.
  fs::create_symlink(userFile, Out("set/north_0_0.png"));
  fs::create_symlink(userFile, Out("north.set"));
  const RunOutcome outcome = Run();
  ASSERT_EQ(outcome.status, RunStatus::Completed);
  EXPECT_EQ(ReadBytes(userFile), (std::vector<unsigned char>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::is_symlink(Out("set/north_0_0.png")));
  EXPECT_FALSE(fs::is_symlink(Out("north.set")));
  EXPECT_TRUE(ReadPngRgb(Out("set/north_0_0.png")).ok);
  EXPECT_EQ(ListNames(), kNorthGrid);
}
#endif

#ifndef _WIN32  // links as POSIX makes them
// set, and tmp for the JAR step, are the run's own: a link or file in their place is refused
// before anything is written, and what a link points to stays as it was.
TEST_F(TilingRunTest, OwnFoldersThatAreLinksOrFilesAreRefusedBeforeCutting) {
  const std::string userFolder = dir_.File("photos");
  const std::string viewer = dir_.File("maps/viewer.jar");
  WriteBytes(viewer, {'P', 'K'});
  struct Case {
    const char* what;
    std::string entry;  // made in the output folder
    // True makes `entry` a link to the user's folder, false a plain file.
    bool link;
    bool jar;
    std::string reason;  // empty: the run goes on
  };
  const std::string linkRule = "; the run writes only into a folder it made there";
  const Case cases[] = {
      {"set a link", "set", true, false,
       "the tile folder '" + Out("set") + "' is a symbolic link" + linkRule},
      {"set a file", "set", false, false,
       "the tile folder '" + Out("set") + "' is not a folder" + linkRule},
      {"tmp a link", "tmp", true, true,
       "the JAR step's working folder '" + Out("tmp") + "' is a symbolic link" + linkRule},
      {"tmp a file", "tmp", false, true,
       "the JAR step's working folder '" + Out("tmp") + "' is not a folder" + linkRule},
      {"tmp a link, no JAR step", "tmp", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    fs::remove_all(userFolder);
    fs::create_directories(out_);
    fs::create_directories(userFolder);
    // Named like the run's first tile, so a run that followed a set link would overwrite it.
    WriteBytes(userFolder + "/north_0_0.png", {'m', 'i', 'n', 'e'});
    if (c.link) {
      fs::create_directory_symlink(userFolder, Out(c.entry));
    } else {
      WriteBytes(Out(c.entry), {'x'});
    }
    job_.jar.reset();
    if (c.jar) job_.jar = JarPart{viewer, ""};
    events_.Clear();
    const RunOutcome outcome = Run();
    EXPECT_EQ(FileNamesIn(userFolder), std::vector<std::string>{"north_0_0.png"});
    EXPECT_EQ(ReadBytes(userFolder + "/north_0_0.png"),
              (std::vector<unsigned char>{'m', 'i', 'n', 'e'}));
    // tmp belongs to the run only when there is a JAR step; without one the link is no obstacle
    // and the run completes.
    if (c.reason.empty()) {
      EXPECT_EQ(outcome.status, RunStatus::Completed);
      continue;
    }
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].step, RunStep::Settings);
    EXPECT_EQ(outcome.failures[0].reason, c.reason);
    EXPECT_TRUE(events_.events.empty());
    EXPECT_FALSE(fs::exists(Out("north.set")));
  }
}

#endif

TEST_F(TilingRunTest, CalibrationFileBeyondItsLimitIsRefusedBeforeCutting) {
  const std::string calibration = dir_.File("maps/huge.map");
  {
    std::ofstream file(calibration, std::ios::binary);
  }
  job_.calibration = calibration;
  // A sparse file: its size costs no disk. The first is just over the limit.
  for (const uintmax_t size : {uintmax_t{1} << 20 | 1, uintmax_t{4} << 30}) {
    SCOPED_TRACE(size);
    // `<<` binds tighter than `|`, so the first size is 1048576 + 1 = 1048577. The second, 4 GiB,
    // is 0 in its low 32 bits: a size cut to 32 bits would look like an empty file and pass.
    fs::resize_file(calibration, size);
    const RunOutcome outcome = Run();
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].step, RunStep::Settings);
    EXPECT_EQ(outcome.failures[0].reason, "the calibration file '" + calibration + "' is " +
                                              std::to_string(size) +
                                              " bytes long; at most 1 MiB (1048576 bytes) is "
                                              "taken");
    EXPECT_FALSE(fs::exists(out_));
  }
  // At the limit it is copied.
  fs::resize_file(calibration, uintmax_t{1} << 20);
  EXPECT_EQ(Run().status, RunStatus::Completed);
  EXPECT_EQ(fs::file_size(Out("huge.map")), uintmax_t{1} << 20);
}

// A run killed at any point leaves, at worst, temporary files and the JAR step's working
// folder; the next run into the folder removes them. A folder named tmp that Karvelo did not
// make, and files that only look alike, stay.
TEST_F(TilingRunTest, NextRunRemovesWhatAKilledRunLeft) {
  // The names removed follow one pattern: a dot, a file name, a dot, eight lowercase hex digits
  // and .part. They go whatever the file name is, so .other_0_0.png of another source is included,
  // and a folder named this way goes with its content.
  const std::vector<std::string> leftovers = {
      ".north.set.0123abcd.part", ".viewer.jar.89abcdef.part", "set/.north_0_0.png.deadbeef.part",
      "set/.other_0_0.png.00000000.part", ".tmp.1234abcd.part/a.class"};
  // The first five miss the pattern: no leading dot or digits, no digits, uppercase digits, seven
  // digits, a further .txt. The last is a finished tile of another source.
  const std::vector<std::string> kept = {
      "notes.part",           ".notes.part",         ".notes.1234ABCD.part",
      ".notes.123abcd.part",  "set/.x.0123abcd.part.txt", "set/other_0_0.png"};
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "tmp made by a killed run" : "a user's tmp");
    fs::remove_all(out_);
    fs::create_directories(Out("set"));
    fs::create_directories(Out(".tmp.1234abcd.part"));
    fs::create_directories(Out("tmp/sub"));
    WriteBytes(Out("tmp/sub/a.class"), {'c'});
    // This marker is what tells the run's own working folder from a user's folder of the same
    // name; here it decides whether tmp/sub/a.class is removed. No JAR step is set, so the removal
    // does not depend on one.
    if (marked) WriteBytes(Out("tmp/.karvelo-work-folder"), {});
    for (const std::string& name : leftovers) WriteBytes(Out(name), {'l'});
    for (const std::string& name : kept) WriteBytes(Out(name), {'k'});

    ASSERT_EQ(Run().status, RunStatus::Completed);
    for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(Out(name))) << name;
    EXPECT_FALSE(fs::exists(Out(".tmp.1234abcd.part")));
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(Out(name))) << name;
    EXPECT_EQ(fs::exists(Out("tmp/sub/a.class")), !marked);
    EXPECT_EQ(ListNames(), kNorthGrid);
  }
}

TEST_F(TilingRunTest, SecondRunIntoAFolderBeingWrittenIsRefused) {
  fs::create_directories(out_);
  // Stands in for another run: it takes the same lock on the folder that a run takes, and holds it
  // until Release.
  FolderLock otherRun;
  ASSERT_TRUE(otherRun.Acquire(out_));
  RunOutcome outcome = Run();
  ASSERT_EQ(outcome.failures.size(), 1u);
  // A refusal before cutting, as the settings' are.
  EXPECT_EQ(outcome.failures[0].step, RunStep::Settings);
  EXPECT_EQ(DescribeFailure(outcome.failures[0]),
            "another run is writing into the output folder '" + out_ + "'");
  EXPECT_FALSE(fs::exists(Out("north.set")));
  EXPECT_FALSE(fs::exists(Out("set")));
  // The lock goes with its holder.
  otherRun.Release();
  outcome = Run();
  EXPECT_EQ(outcome.status, RunStatus::Completed);
}

TEST_F(TilingRunTest, TileThatCannotBeSavedEndsTheRunWithTheListEqualToTheTiles) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    fs::remove_all(out_);
    // A file cannot be put in the place of this folder, so the third tile of the grid fails to
    // save.
    fs::create_directories(Out("set/north_600_0.png"));  // a folder where a tile goes
    const RunOutcome outcome =
        Run(RunOptions(SourceDecoding::kBands, threads));
    EXPECT_EQ(outcome.status, RunStatus::Failed);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(DescribeFailure(outcome.failures[0]),
              "cannot make tile '" + JoinPath(Out("set"), "north_600_0.png") +
                  "': Save: Is a directory");
    // Whatever the thread count, the result stops at the gap: later tiles may already have been
    // cut on other threads, but only the two before the failed one are kept and listed.
    const std::vector<std::string> before = {"north_0_0.png", "north_300_0.png"};
    EXPECT_EQ(ListNames(), before);
    EXPECT_EQ(std::ssize(last_.tilePaths), 2);
    // Nothing else of this run is left in the set folder: no later tile, no temporary file.
    EXPECT_EQ(FileNamesIn(Out("set")), before);
    EXPECT_TRUE(fs::is_directory(Out("set/north_600_0.png")));
  }
}

TEST_F(TilingRunTest, JarStepFailureIsReportedAfterTheCalibrationCopy) {
  WriteBytes(dir_.File("maps/north.map"), {'c'});
  job_.calibration = dir_.File("maps/north.map");
  // A missing viewer is not refused with the settings; it shows up only when the JAR step needs
  // the file, after tiles and calibration copy are done.
  job_.jar = JarPart{dir_.File("missing/viewer.jar"), ""};
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.status, RunStatus::Failed);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].step, RunStep::Jar);
  EXPECT_FALSE(outcome.jarBuilt);
  EXPECT_EQ(outcome.tilesWritten, 8);
  EXPECT_TRUE(fs::exists(Out("north.map")));
  EXPECT_EQ(events_.events.back(), "text ''");
}

TEST_F(TilingRunTest, AnExceptionEndsTheRunAsFailedAndClearsTheStatus) {
  // The throw comes from inside the run, at the first progress report and before a tile is cut, so
  // the step in force is Tile. RunJob catches it and turns what() into the reason, instead of
  // letting it reach the caller.
  events_.onEvent = [](const std::string& event) {
    if (event == "progress 0/8") throw std::runtime_error("the progress bar broke");
  };
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.status, RunStatus::Failed);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].step, RunStep::Tile);
  EXPECT_EQ(outcome.failures[0].reason, "unexpected error: the progress bar broke");
  EXPECT_EQ(events_.events.back(), "text ''");
}

TEST_F(TilingRunTest, StopDuringTheJarStepLeavesTheEarlierJar) {
  job_.jar = JarPart{std::string(KARVELO_SOURCE_DIR) + "/data/sample/viewer.jar", ""};
  fs::create_directories(out_);
  // Sits where the new JAR will go, with content no real JAR has, so any replacement would be
  // seen.
  WriteBytes(Out("viewer.jar"), {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
  events_.onEvent = [this](const std::string& event) {
    if (event == "text 'Inserting maps into JAR'") stop_ = true;
  };
  const RunOutcome outcome = Run();
  EXPECT_EQ(outcome.status, RunStatus::Stopped);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_FALSE(outcome.jarBuilt);
  EXPECT_EQ(outcome.tilesWritten, 8);
  EXPECT_EQ(ReadBytes(Out("viewer.jar")),
            (std::vector<unsigned char>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  // No .part file beside the earlier JAR and, below, no tmp: a stopped JAR step clears away its
  // own files.
  EXPECT_EQ(FileNamesIn(out_), (std::vector<std::string>{"north.set", "viewer.jar"}));
  EXPECT_FALSE(fs::exists(Out("tmp")));
  EXPECT_EQ(events_.events.back(), "text ''");
}

// The palette of tile k is the quantizer's after tiles 0..k in grid order, and nothing else:
// an independent quantizer fed the same tiles in that order must give every tile's PLTE.
TEST_F(TilingRunTest, EveryTilePaletteIsThatOfTheTilesBeforeItInGridOrder) {
  const std::string source = dir_.File("maps/grid.png");
  // 130 / 40 gives 4 columns, the last 10 wide, and 90 / 30 gives 3 full rows: the 12 tiles
  // checked below.
  constexpr uint32_t kWidth = 130, kHeight = 90, kTileW = 40, kTileH = 30;
  ASSERT_TRUE(WriteFixturePng(source, kWidth, kHeight));
  Image whole;
  ASSERT_TRUE(whole.Load(source));
  for (const int32_t depth : {8, 4}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    job_.source = source;
    job_.tileWidth = kTileW;
    job_.tileHeight = kTileH;
    job_.colourDepth = depth;
    Run();
    // Fatal, because `k` indexes tilePaths below. Both depths write the same 12 names, so the
    // second run replaces the files of the first before they are read.
    ASSERT_EQ(std::ssize(last_.tilePaths), 12);

    // Made once per depth and kept for all 12 tiles: a new one per tile would give each tile a
    // palette of its own pixels only.
    OctreeQuantizer independent(FindDepthChoice(depth)->quantizerColours, 8);
    std::array<RgbQuad, 256> palette{};
    int32_t k = 0;
    // y outside and x inside gives grid order. The quantizer's state builds up as tiles are fed,
    // so swapping the loops would compare tile k with the wrong palette.
    for (uint32_t y = 0; y < kHeight; y += kTileH) {
      for (uint32_t x = 0; x < kWidth; x += kTileW, ++k) {
        // At x = 120 just 130 - 120 = 10 columns are left, so the tile is narrowed to w = 10; h
        // stays 30 in each row.
        const uint32_t w = std::min(kTileW, kWidth - x);
        const uint32_t h = std::min(kTileH, kHeight - y);
        Image tile;
        ASSERT_TRUE(tile.Create(w, h, 24).ok());
        ExtractTile(whole, x, y, tile, w, h);
        ASSERT_TRUE(independent.ProcessImage(tile.Pixels()));
        // Read after this tile and before the next one goes in: the palette at this moment covers
        // tiles 0 to k.
        independent.GetColorTable(palette.data());

        const std::string path = last_.tilePaths[static_cast<size_t>(k)];
        const std::optional<testing::PngInspection> png = testing::InspectPng(path);
        ASSERT_TRUE(png) << path;
        // An empty PLTE would let the loop below pass without comparing anything.
        ASSERT_FALSE(png->plte.empty()) << path;
        for (size_t i = 0; i < png->plte.size(); ++i) {
          const std::array<uint8_t, 3> expected = {palette[i].red, palette[i].green,
                                                   palette[i].blue};
          ASSERT_EQ(png->plte[i], expected) << path << " entry " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace karvelo
