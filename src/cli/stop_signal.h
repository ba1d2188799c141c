// Ctrl-C as the Stop button.
#pragma once

namespace karvelo::cli {

// The first SIGINT asks the run to stop before its next tile; the handler only stores to the
// stop flag. It then falls back to the default, so a second Ctrl-C ends the program at once
// (the stop is not looked at while the source decodes or the JAR is written).
void InstallStopHandler();

}  // namespace karvelo::cli
