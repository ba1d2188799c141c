// A run on its own thread, as the dialogs own it: one at a time, its end handed over on its
// thread after its last event, Stop, and a destructor that stops and waits.
#include "run/background_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fsutil/file_io.h"
#include "support/map_fixture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::FileNamesIn;
using testing::ReadCrLfLines;
using testing::RecordingEvents;

class BackgroundRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteFixturePng(dir_.File("north.png"), 100, 80));
    job_.source = dir_.File("north.png");
    job_.outputFolder = dir_.File("out");
    job_.tileWidth = 30;
    job_.tileHeight = 40;
    job_.colourDepth = 24;
  }

  // Starts a run whose end is recorded with the events it came after.
  bool Start(BackgroundRun& run) {
    return run.Start(job_, RunOptions{}, events_, [this, &run](RunOutcome outcome) {
      endedOnRunThread_ = std::this_thread::get_id() != testThread_;
      liveAtEnd_ = run.Live();
      eventsBeforeEnd_ = events_.events.size();
      outcomes_.push_back(std::move(outcome));
    });
  }

  // The tiles on disk and the list's lines, sorted: the same names after any run.
  void ExpectListEqualsTiles() const {
    const auto list = ReadCrLfLines(JoinPath(job_.outputFolder, "north.set"));
    ASSERT_TRUE(list.ok);
    std::vector<std::string> listed = list.lines;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, FileNamesIn(JoinPath(job_.outputFolder, "set")));
  }

  testing::TempDir dir_;
  MapJob job_;
  RecordingEvents events_;
  std::vector<RunOutcome> outcomes_;
  const std::thread::id testThread_ = std::this_thread::get_id();
  bool endedOnRunThread_ = false;
  size_t eventsBeforeEnd_ = 0;
  bool liveAtEnd_ = true;
};

TEST_F(BackgroundRunTest, EndIsHandedOverOnTheRunsThreadAfterItsLastEvent) {
  BackgroundRun run;
  ASSERT_TRUE(Start(run));
  run.Wait();
  EXPECT_FALSE(run.Live());
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].status, RunStatus::Completed);
  EXPECT_EQ(outcomes_[0].tilesWritten, 8);
  EXPECT_TRUE(endedOnRunThread_);
  // A front end that hears the end may start the next run at once.
  EXPECT_FALSE(liveAtEnd_);
  EXPECT_EQ(eventsBeforeEnd_, events_.events.size());
  EXPECT_EQ(events_.MostDone(), 8);
  ExpectListEqualsTiles();

  // A failed run ends the same way.
  job_.source = dir_.File("missing.png");
  ASSERT_TRUE(Start(run));
  run.Wait();
  ASSERT_EQ(outcomes_.size(), 2u);
  EXPECT_EQ(outcomes_[1].status, RunStatus::Failed);
}

TEST_F(BackgroundRunTest, SecondStartWhileARunIsLiveIsRefused) {
  std::promise<void> opening;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool held = false;
  events_.onEvent = [&](const std::string& event) {
    if (event != "enter Decode" || held) return;
    held = true;
    opening.set_value();
    released.wait();
  };
  BackgroundRun run;
  ASSERT_TRUE(Start(run));
  // Refused at once, before the run has even begun, and while it is held.
  EXPECT_FALSE(Start(run));
  opening.get_future().wait();
  EXPECT_TRUE(run.Live());
  EXPECT_FALSE(Start(run));
  release.set_value();
  run.Wait();
  EXPECT_FALSE(run.Live());
  EXPECT_EQ(outcomes_.size(), 1u);

  ASSERT_TRUE(Start(run));  // accepted again once the run has ended
  run.Wait();
  EXPECT_EQ(outcomes_.size(), 2u);
}

TEST_F(BackgroundRunTest, StopEndsTheRunAndIsForgottenByTheNextStart) {
  job_.tileWidth = 1;
  job_.tileHeight = 1;
  BackgroundRun run;
  run.Stop();  // before any run: not meant for the next one
  events_.onEvent = [&](const std::string& event) {
    if (event == "progress 2/8000") run.Stop();
  };
  ASSERT_TRUE(Start(run));
  run.Wait();
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].status, RunStatus::Stopped);
  EXPECT_GE(outcomes_[0].tilesWritten, 2);
  EXPECT_LT(outcomes_[0].tilesWritten, 8000);
  ExpectListEqualsTiles();
}

TEST_F(BackgroundRunTest, DestroyingALiveRunStopsItAndWaits) {
  job_.tileWidth = 1;
  job_.tileHeight = 1;
  std::promise<void> cutting;
  bool told = false;
  events_.onEvent = [&](const std::string& event) {
    if (event != "progress 1/8000" || told) return;
    told = true;
    cutting.set_value();
  };
  {
    BackgroundRun run;
    ASSERT_TRUE(Start(run));
    cutting.get_future().wait();
  }
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].status, RunStatus::Stopped);
  ExpectListEqualsTiles();
}

}  // namespace
}  // namespace karvelo
