/*
 * Words one failure as a single line, wrapping its quoted path and its reason in the step table's
 * phrase.
 */
#include "run/run_outcome.h"

#include "run/step_words.h"

namespace karvelo {

std::string DescribeFailure(const RunFailure& failure) {
  const StepWords& words = WordsOf(failure.step);
  std::string line(words.before);
  if (words.named) line += "'" + failure.path + "'" + std::string(words.after);
  return line + failure.reason;
}

}  // namespace karvelo
