// The run gives the same files whether its tiles are lowered and saved on the run's own thread
// or on several: the quantizer is fed in grid order and every tile keeps its own palette.
#include "run/tile_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "run/job.h"
#include "support/band_fixtures.h"
#include "support/map_fixture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

using testing::FileNamesIn;
using testing::ReadBytes;
using testing::ReadCrLfLines;
using testing::TempDir;
using Files = std::map<std::string, std::vector<unsigned char>>;

// Events that ask for a stop after `stopAfter` tiles (0: never).
struct Ports : testing::RecordingEvents {
  // The hook compares the count of tiles done with `stopAfter` and raises the flag when they are
  // equal; nothing lowers it again, so a Ports object serves one run.
  explicit Ports(int64_t stopAfter = 0) {
    onEvent = [this, stopAfter](const std::string&) {
      if (stopAfter > 0 && done == stopAfter) stop = true;
    };
  }
  int64_t Steps() const { return MostDone(); }
  // The run sees it through the StopToken that Cut makes, so it has to outlive the run.
  std::atomic<bool> stop{false};
};

// Every source here is 37 x 29 pixels, so 10 x 7 tiles give 4 columns (10, 10, 10 and 7 wide) and
// 5 rows (four 7 high, one 1 high): 20 tiles, with short ones at both edges.
RunOutcome Cut(const std::string& source, const std::string& out, int32_t depth, unsigned threads,
               Ports& ports) {
  MapJob job;
  job.source = source;
  job.outputFolder = out;
  job.tileWidth = 10;
  job.tileHeight = 7;
  job.colourDepth = depth;
  return RunJob(job, RunOptions(SourceDecoding::kBands, threads), ports, StopToken(ports.stop));
}

// Keys are paths relative to the output folder, so two runs into different folders compare equal
// when they hold the same names and bytes.
Files Folder(const std::string& out) {
  Files files;
  for (const std::string& name : FileNamesIn(out)) files[name] = ReadBytes(out + "/" + name);
  for (const std::string& name : FileNamesIn(out + "/set")) {
    files["set/" + name] = ReadBytes(out + "/set/" + name);
  }
  return files;
}

// 1, 4, 8 and 24 bits, and colours with alpha.
std::vector<testing::BandFixture> Sources() {
  std::vector<testing::BandFixture> picked;
  // Taken by non-const reference so that the picked fixtures can be moved out, bytes and all. A
  // renamed fixture would drop out silently here; the caller's check for 5 catches that.
  for (testing::BandFixture& f : testing::BandFixtures(37, 29)) {
    if (f.name == "bmp-1-bottom-up.bmp" || f.name == "bmp-4-top-down.bmp" ||
        f.name == "bmp-8-bottom-up.bmp" || f.name == "bmp-24-top-down.bmp" ||
        f.name == "png-rgba-16.png") {
      picked.push_back(std::move(f));
    }
  }
  return picked;
}

TEST(TilePipeline, EveryThreadCountWritesTheSameFiles) {
  const std::vector<testing::BandFixture> sources = Sources();
  ASSERT_EQ(sources.size(), 5u);
  for (const testing::BandFixture& f : sources) {
    for (const int32_t depth : {0, 4, 5, 6, 8, 24}) {
      SCOPED_TRACE(f.name + ", depth " + std::to_string(depth));
      TempDir dir;
      const std::string source = dir.File(f.name);
      testing::WriteBytes(source, f.bytes);
      // The one-thread run is the reference that the runs on 2 and 4 threads are compared with.
      Ports sequentialPorts;
      ASSERT_EQ(Cut(source, dir.File("t1"), depth, 1, sequentialPorts).status,
                RunStatus::Completed);
      const Files sequential = Folder(dir.File("t1"));
      ASSERT_EQ(sequential.size(), 21u) << "20 tiles and the list";
      for (const unsigned threads : {2u, 4u}) {
        Ports ports;
        const std::string out = dir.File("t" + std::to_string(threads));
        const RunOutcome outcome = Cut(source, out, depth, threads, ports);
        ASSERT_EQ(outcome.status, RunStatus::Completed) << threads << " threads";
        EXPECT_EQ(outcome.tilesWritten, 20);
        EXPECT_EQ(ports.Steps(), 20);
        // A plain comparison inside EXPECT_TRUE, so a mismatch does not print the files' bytes.
        EXPECT_TRUE(Folder(out) == sequential) << threads << " threads";
      }
    }
  }
}

// A stop lets the tiles already in flight finish: the list, the files on disk and the path
// list name the same first tiles of the grid, each the same file as in a complete run.
TEST(TilePipeline, StopMidGridLeavesWholeTilesThatMatchACompleteRun) {
  TempDir dir;
  const std::string source = dir.File("map.bmp");
  for (testing::BandFixture& f : testing::BandFixtures(37, 29)) {
    if (f.name == "bmp-24-top-down.bmp") testing::WriteBytes(source, f.bytes);
  }
  Ports full;
  ASSERT_EQ(Cut(source, dir.File("full"), 8, 1, full).status, RunStatus::Completed);
  const Files complete = Folder(dir.File("full"));
  const auto grid = ReadCrLfLines(dir.File("full/map.set"));
  ASSERT_TRUE(grid.ok);

  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::string out = dir.File("stop" + std::to_string(threads));
    // Raises the stop when 5 of the 20 tiles are done. With one thread the final count is exact;
    // with several only bounds hold: at least 5, fewer than 20.
    Ports ports(5);
    const RunOutcome outcome = Cut(source, out, 8, threads, ports);
    ASSERT_EQ(outcome.status, RunStatus::Stopped);
    const int64_t made = ports.Steps();
    if (threads == 1) {
      EXPECT_EQ(made, 5);
    }
    ASSERT_GE(made, 5);
    ASSERT_LT(made, 20);
    EXPECT_EQ(outcome.tilesWritten, made);
    EXPECT_EQ(std::ssize(outcome.tilePaths), made);

    const auto list = ReadCrLfLines(out + "/map.set");
    ASSERT_TRUE(list.ok);
    // `made` is at most 19 here, so the slice stays inside the 20 names of the complete list.
    const std::vector<std::string> first(grid.lines.begin(), grid.lines.begin() + made);
    EXPECT_EQ(list.lines, first);
    std::vector<std::string> onDisk = FileNamesIn(out + "/set");
    std::vector<std::string> sorted = first;
    // The folder listing comes back sorted by name while the list is in grid order: map_10_0.png
    // precedes map_0_7.png in the grid but follows it when sorted.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(onDisk, sorted);
    for (const std::string& name : onDisk) {
      EXPECT_TRUE(ReadBytes(out + "/set/" + name) == complete.at("set/" + name)) << name;
    }
  }
}

}  // namespace
}  // namespace karvelo
