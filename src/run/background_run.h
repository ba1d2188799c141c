// A run on a thread of its own, owned by the front end that starts it. The run reports through
// its events and never waits for the front end; its end is handed to `onEnd` on its thread,
// for the front end to post to its own.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "run/job.h"

namespace karvelo {

class BackgroundRun {
 public:
  // Called once on the run's thread with the outcome, after the run's last event.
  using EndHandler = std::function<void(RunOutcome)>;

  BackgroundRun() = default;
  // Stops a live run and waits for it.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Starts a run of `job`; false (and nothing started) while a run is live or when no thread
  // can be had. `events` must outlive the run. A Stop of an earlier run is forgotten.
  bool Start(MapJob job, RunOptions options, RunEvents& events, EndHandler onEnd);
  // Asks the live run to stop before its next tile; returns at once.
  void Stop() { stop_.store(true); }
  // True from a successful Start until the run's end is about to be handed over.
  bool Live() const { return live_.load(); }
  // Waits for the run's thread to end.
  void Wait();

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> live_{false};
  // Last: destroyed first, so that the run never outlives the flags it reads.
  std::jthread thread_;
};

}  // namespace karvelo
