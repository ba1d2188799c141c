// Ctrl-C as the Stop button.
#pragma once

namespace karvelo::cli {

// The first SIGINT, SIGTERM or SIGHUP asks the run to stop before its next tile or JAR entry;
// the handler only stores to the stop flag. It then falls back to the default, so a second
// signal of that kind ends the program at once (the output stays whole: every file reaches its
// name complete).
void InstallStopHandler();

}  // namespace karvelo::cli
