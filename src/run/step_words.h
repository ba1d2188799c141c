// The one table of how the front ends name the step a run failed at: the thing the failure
// concerns, for the dialog, and the command line's phrase around the path.
#pragma once

#include <string_view>

#include "run/run_outcome.h"

namespace karvelo {

struct StepWords {
  RunStep step;
  // The dialog's item "Output folder '<path>': <reason>"; empty where the reason says it all.
  std::string_view thing;
  // The command line's "cannot make output folder '<path>': <reason>": the words before the
  // quoted path and after it. Without a path (`named` false) the words lead the reason.
  std::string_view before;
  std::string_view after;
  bool named;
};

const StepWords& WordsOf(RunStep step);

}  // namespace karvelo
