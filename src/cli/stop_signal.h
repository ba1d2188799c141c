// Ctrl-C as the Stop button.
#pragma once

#include "run/stop_token.h"

namespace karvelo::cli {

// The first SIGINT, SIGTERM or SIGHUP asks the run to stop before its next tile or JAR entry;
// the handler only stores to the stop flag, which lives here because the handler must reach
// it. It then falls back to the default, so a second signal of that kind ends the program at
// once (the output stays whole: every file reaches its name complete). Returns the token of
// that flag, for the run.
StopToken InstallStopHandler();

}  // namespace karvelo::cli
