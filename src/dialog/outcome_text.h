// What the dialog says when a run ends: one line for the status line and, when the run failed
// or left problems behind, a headline and the list for a message box. The headline says what
// happened to the map; the items say why, each once.
#pragma once

#include <string>
#include <vector>

namespace karvelo {
struct RunOutcome;
}

namespace karvelo::dialog {

struct RunReport {
  // "12 tiles (4 × 3) written to /maps/out", "The map was cut, but the JAR was not rebuilt:
  // cannot open '/x/viewer.jar': ...": the whole outcome.
  std::string line;
  std::string path;      // a path that `line` holds and that may be shortened there; may be empty
  std::string headline;  // the message box's headline: "The map was not cut."
  std::vector<std::string> items;  // every failure, then every warning; empty: nothing to add
  bool failed = false;
};

// `outPath` is the output folder the run was started with.
RunReport DescribeOutcome(const RunOutcome& outcome, const std::string& outPath);

}  // namespace karvelo::dialog
