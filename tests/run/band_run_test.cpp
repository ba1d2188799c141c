// The run cuts band-wise sources into the same files as whole-image ones, and ends a source
// damaged part-way as failed with what it made so far listed.
#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run/job.h"
#include "support/band_fixtures.h"
#include "support/map_fixture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::BandFixture;
using testing::FileNamesIn;
using testing::ReadBytes;
using testing::ReadCrLfLines;
using testing::TempDir;
using testing::WriteBytes;

// Cuts made-up sources with RunJob and compares the outcome with the files left on disk. CutSource
// does one run and hands back the outcome with the recorded events; Folder reads the result back
// as names and bytes, so that two runs can be compared whole. The first test sets band-wise
// decoding against whole-image decoding, the second feeds sources that are damaged from the start,
// and the third shortens a good source from inside an event callback. In the failing runs the list
// file, the tiles on disk and the outcome's count have to agree.
struct RunResult {
  RunOutcome outcome;
  std::vector<std::string> events;
};

RunResult CutSource(const std::string& source, const std::string& out, int32_t tileWidth,
                    int32_t tileHeight, int32_t depth, SourceDecoding decoding) {
  MapJob job;
  job.source = source;
  job.outputFolder = out;
  job.tileWidth = tileWidth;
  job.tileHeight = tileHeight;
  job.colourDepth = depth;
  testing::RecordingEvents events;
  RunResult result;
  result.outcome = RunJob(job, decoding, events, {});
  // The recorder is local to this call, so its events are copied out before it goes.
  result.events = events.events;
  return result;
}

// Every file of the output folder and its set folder, by name, with its bytes.
std::vector<std::pair<std::string, std::vector<unsigned char>>> Folder(const std::string& out) {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> files;
  for (const std::string& name : FileNamesIn(out))
    files.emplace_back(name, ReadBytes(out + "/" + name));
  // The prefix keeps a tile apart from a file of the same name in the output folder itself.
  for (const std::string& name : FileNamesIn(out + "/set")) {
    files.emplace_back("set/" + name, ReadBytes(out + "/set/" + name));
  }
  return files;
}

// Each fixture is cut twice per grid, into sibling folders of one temporary folder, and the events
// must match as well as the files. A part tile at the right or lower edge counts as a tile: 37 x
// 28 pixels in 10 x 7 tiles make 4 x 4 = 16.
TEST(BandRun, BandWiseAndWholeImageRunsWriteTheSameFiles) {
  struct Grid {
    int32_t width, height, depth;
  };
  // Tile heights that divide the source's 28 rows (7, 28) and one that does not (5), at depth
  // 8 and at the source's own depth.
  const Grid grids[] = {{10, 7, 8}, {37, 5, 0}, {16, 28, 8}};
  const std::vector<BandFixture> fixtures = testing::BandFixtures(37, 28);
  for (const BandFixture& f : fixtures) {
    for (const Grid& g : grids) {
      const int32_t depth = g.depth;
      SCOPED_TRACE(f.name + ", tiles " + std::to_string(g.width) + "x" + std::to_string(g.height) +
                   ", depth " + std::to_string(depth));
      TempDir dir;
      const std::string source = dir.File(f.name);
      WriteBytes(source, f.bytes);
      const RunResult bands =
          CutSource(source, dir.File("bands"), g.width, g.height, depth, SourceDecoding::kBands);
      const RunResult whole = CutSource(source, dir.File("whole"), g.width, g.height, depth,
                                        SourceDecoding::kWholeImage);
      ASSERT_EQ(bands.outcome.status, RunStatus::Completed);
      ASSERT_EQ(whole.outcome.status, RunStatus::Completed);
      EXPECT_EQ(bands.events, whole.events);
      const auto a = Folder(dir.File("bands"));
      const auto b = Folder(dir.File("whole"));
      // Asserted, not just expected, because the loop below indexes both vectors by the size of
      // the first.
      ASSERT_EQ(a.size(), b.size());
      // The coarsest grid, 16 x 28, gives 3 tiles; with the list file that makes 4 files, so two
      // empty folders cannot pass as equal.
      EXPECT_GT(a.size(), 3u);
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first);
        // Compared as a bool so that a failure names the file and does not print its bytes.
        EXPECT_TRUE(a[i].second == b[i].second) << a[i].first << " differs";
      }
    }
  }
}

TEST(BandRun, SourceDamagedPartWayFailsKeepingTheTilesBeforeIt) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {"cut.jpg", testing::TruncatedJpeg(96, 320, 0.5)},
      {"broken.png", testing::PngWithBrokenIdat(96, 320)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.File(c.name);
    WriteBytes(source, c.bytes);
    const std::string out = dir.File("out");
    // 96 x 320 pixels in 40 x 32 tiles make 3 columns and 10 rows, 30 tiles in all; the checks on
    // 3 and 30 below rest on this.
    const RunResult r = CutSource(source, out, 40, 32, 24, SourceDecoding::kBands);
    ASSERT_EQ(r.outcome.status, RunStatus::Failed);
    ASSERT_EQ(r.outcome.failures.size(), 1u);
    EXPECT_EQ(r.outcome.failures[0].step, RunStep::Decode);
    EXPECT_NE(r.outcome.failures[0].reason.find("at row"), std::string::npos)
        << r.outcome.failures[0].reason;
    // Whole rows of tiles before the damage, none after it.
    EXPECT_GT(r.outcome.tilesWritten, 0);
    EXPECT_EQ(r.outcome.tilesWritten % 3, 0);
    EXPECT_LT(r.outcome.tilesWritten, 30);
    const std::string base = fs::path(c.name).stem().string();
    const auto list = ReadCrLfLines(out + "/" + base + ".set");
    ASSERT_TRUE(list.ok);
    std::vector<std::string> onDisk = FileNamesIn(out + "/set");
    std::vector<std::string> listed = list.lines;
    // The list need not be in name order, while FileNamesIn is compared as sorted.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, onDisk);
    EXPECT_EQ(static_cast<int64_t>(onDisk.size()), r.outcome.tilesWritten);
    EXPECT_EQ(std::ssize(r.outcome.tilePaths), r.outcome.tilesWritten);
  }
}

// The source is cut short while the run cuts its first row of tiles: the run ends as failed at
// the next band, naming the cause and the row, with that first row of tiles kept and listed.
TEST(BandRun, SourceCutShortDuringTheRunFailsAtTheNextBand) {
  const std::vector<BandFixture> fixtures = testing::BandFixtures(96, 320);
  for (const char* name : {"bmp-24-bottom-up.bmp", "jpeg-rgb.jpg", "tga-rle-top-down.tga"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string source = dir.File(name);
    for (const BandFixture& f : fixtures) {
      // The name has to match a fixture exactly. Otherwise no source is written, no tile is cut,
      // and the check on the flag below fails.
      if (f.name == name) WriteBytes(source, f.bytes);
    }
    const std::string out = dir.File("out");
    MapJob job;
    job.source = source;
    job.outputFolder = out;
    job.tileWidth = 40;
    job.tileHeight = 32;
    job.colourDepth = 24;
    testing::RecordingEvents events;
    bool cut = false;
    events.onEvent = [&](const std::string& event) {
      if (event != "progress 1/30" || cut) return;
      cut = true;
      // Runs inside the event for the first of 30 tiles, when the first band has been decoded but
      // later ones are still to be read.
      fs::resize_file(source, fs::file_size(source) / 2);
    };
    const RunOutcome outcome = RunJob(job, RunOptions(SourceDecoding::kBands, 1), events, {});
    // Without the cut having happened, the checks below would say nothing about a source that
    // changes during the run.
    ASSERT_TRUE(cut);
    ASSERT_EQ(outcome.status, RunStatus::Failed);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].step, RunStep::Decode);
    const std::string& reason = outcome.failures[0].reason;
    EXPECT_NE(reason.find("the source changed while it was read"), std::string::npos) << reason;
    // Tiles are 32 rows high, so the first band holds rows 0 to 31 and the next read starts at row
    // 32.
    EXPECT_NE(reason.find("at row 32"), std::string::npos) << reason;
    EXPECT_EQ(outcome.tilesWritten, 3);
    const auto list = ReadCrLfLines(out + "/" + fs::path(name).stem().string() + ".set");
    ASSERT_TRUE(list.ok);
    std::vector<std::string> listed = list.lines;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, FileNamesIn(out + "/set"));
    EXPECT_EQ(listed.size(), 3u);
  }
}

}  // namespace
}  // namespace karvelo
