#include "run/background_run.h"

#include <system_error>
#include <utility>

namespace karvelo {

BackgroundRun::~BackgroundRun() {
  Stop();
  Wait();
}

bool BackgroundRun::Start(MapJob job, RunOptions options, RunEvents& events,
                          EndHandler onEnd) {
  // Set here, on the caller's thread, so that a second Start right after this one is refused.
  bool idle = false;
  if (!live_.compare_exchange_strong(idle, true)) return false;
  // The previous run has ended; its thread is reaped before the next starts.
  Wait();
  // Cleared before the run starts, so that no Stop meant for it is lost.
  stop_.store(false);
  try {
    thread_ = std::jthread([this, job = std::move(job), options, &events,
                            onEnd = std::move(onEnd)] {
      RunOutcome outcome;
      try {
        outcome = RunJob(job, options, events, StopToken(stop_));
      } catch (...) {
        // A front end's event that throws ends the run; it says so like any failure.
        outcome.status = RunStatus::Failed;
        outcome.failures.push_back({RunStep::Settings, {}, "unexpected error"});
      }
      // No longer live once the end is handed over: a front end that hears it may start
      // the next run at once (Start then waits for this thread's last few steps).
      live_.store(false);
      try {
        if (onEnd) onEnd(std::move(outcome));
      } catch (...) {
        // A front end's handler that throws must not take the program down.
      }
    });
  } catch (const std::system_error&) {
    live_.store(false);
    return false;
  }
  return true;
}

void BackgroundRun::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace karvelo
