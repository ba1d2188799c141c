/*
 * Fills the rebuild's input from the run's job and outcome, runs the rebuild and carries its
 * result back into the outcome. One object serves as both progress bar and status line, passing
 * calls on as run events. Needs `run.job.jar` set and the list and tiles already made; after a
 * whole rebuild the JAD step follows.
 */
#include "run/jar_step.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "package/jar_failure.h"
#include "package/jar_rebuild.h"
#include "run/jad_step.h"

namespace karvelo {
namespace {

// The rebuild's bar and status line, told to the run's front end as its events.
class JarStepProgress final : public ProgressSink, public StatusLine {
 public:
  explicit JarStepProgress(RunEvents& events) : events_(events) {}

  void SetRange(int64_t upper) override {
    // A negative range becomes 0, which keeps the clamp in SetPos valid: its upper bound must not
    // lie below 0.
    total_ = std::max<int64_t>(0, upper);
    done_ = 0;
    events_.Progress(done_, total_);
  }
  void SetStep(int32_t step) override { step_ = step; }
  void StepIt() override { SetPos(done_ + step_); }
  void SetPos(int64_t position) override {
    // With a total of 10, 8 done and a step of 5, StepIt asks for 13 and 10 is reported.
    done_ = std::clamp<int64_t>(position, 0, total_);
    events_.Progress(done_, total_);
  }
  void SetText(std::string_view text) override { events_.Status(text); }

 private:
  RunEvents& events_;
  int64_t total_ = 0;
  int64_t done_ = 0;
  int32_t step_ = 1;
};

JarRebuildInput JarInputOfRun(const RunContext& run) {
  const std::vector<std::string>& tiles = run.outcome.tilePaths;
  JarRebuildInput input;
  input.outPath = run.job.outputFolder;
  input.jarPath = run.job.jar->viewerJar;
  // The calibration given, else the one the run made from the source's georeferencing.
  input.calibrPath =
      run.job.calibration.empty() ? run.outcome.madeCalibration : run.job.calibration;
  input.midletName = run.job.jar->midletName;
  input.tileListPath = run.outcome.listPath;
  input.tileCount = static_cast<int32_t>(
      std::min<size_t>(tiles.size(), std::numeric_limits<int32_t>::max()));
  // Refers to the outcome's own list, so tilePaths must not change while the rebuild runs.
  input.tilePath = [&tiles](int32_t i) { return tiles[static_cast<size_t>(i)]; };
  input.stopRequested = [stop = run.stop] { return stop.Requested(); };
  return input;
}

}  // namespace

void RebuildJar(RunContext& run) {
  run.Enter(RunStep::Jar);
  JarStepProgress progress(run.events);
  JarRebuildOutcome jar = RebuildViewerJar(JarInputOfRun(run), progress, progress);
  run.outcome.jarBuilt = jar.ok;
  if (jar.stopped) {
    // A stop replaces only Completed, so a failure recorded earlier, such as a calibration copy
    // that failed, stays the run's result.
    if (run.outcome.status == RunStatus::Completed) run.outcome.status = RunStatus::Stopped;
  } else if (!jar.ok) {
    run.Fail(RunStep::Jar, run.job.jar->viewerJar, DescribeJarFailure(*jar.failure));
  }
  for (std::string& warning : jar.warnings) run.Warn(std::move(warning));
  for (std::string& notice : jar.notices) run.outcome.notices.push_back(std::move(notice));
  // Only a whole JAR has a size for its JAD to give.
  if (jar.ok) WriteJadOfNewJar(run, jar);
}

}  // namespace karvelo
