// Ctrl-C, Ctrl-Break and a closed console window reach the console's control handler, which
// runs on a thread of its own. The first Ctrl-C or Ctrl-Break stops the run before its next
// tile; a second one ends the program at once. A closed console (or a logoff or shutdown)
// leaves a few seconds before the system ends the program: the run is asked to stop and given
// most of them. However it ends, the exit status is the one of a stopped run, 130; what is on
// disk stays whole, as every file reaches its name complete.
#include <windows.h>

#include <atomic>

#include "cli/cli_options.h"
#include "cli/stop_signal.h"

namespace karvelo::cli {
namespace {

// Windows ends a program 5 seconds after a close event; the run gets most of them.
constexpr DWORD kCloseGraceMs = 4000;

// The program's one process-wide flag: the control handler reaches nothing else.
std::atomic<bool> stopRequested{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // exchange: only the first request is taken; the next one ends the program.
      if (stopRequested.exchange(true)) ExitProcess(kExitStopped);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The main thread ends the program with 130 when the run stops in time.
      stopRequested.store(true);
      Sleep(kCloseGraceMs);
      ExitProcess(kExitStopped);
    default:
      return FALSE;
  }
}

}  // namespace

StopToken InstallStopHandler() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  return StopToken(stopRequested);
}

}  // namespace karvelo::cli
