// Ctrl-C, Ctrl-Break and a closed console window reach the console's control handler, which
// runs on a thread of its own: it only stores to the stop flag. The first one stops the run;
// a second one goes on to the default handler, which ends the program.
#include <windows.h>

#include <atomic>

#include "cli/stop_signal.h"
#include "run/tiling_globals.h"

namespace karvelo::cli {
namespace {

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      // exchange: only the first request is taken; the next ones end the program.
      return g_stopRequested.exchange(true) ? FALSE : TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void InstallStopHandler() {
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace karvelo::cli
