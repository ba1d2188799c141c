#include "cli/stop_signal.h"

#include <atomic>
#include <csignal>

namespace karvelo::cli {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The program's one process-wide flag: a signal handler reaches nothing else.
std::atomic<bool> stopRequested{false};

extern "C" void OnInterrupt(int) {
  stopRequested.store(true);
}

}  // namespace

StopToken InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  // Ctrl-C, a polite kill and a closed terminal all stop the run the same way.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  return StopToken(stopRequested);
}

}  // namespace karvelo::cli
