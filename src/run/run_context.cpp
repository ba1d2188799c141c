#include "run/run_context.h"

#include <cerrno>

#include "fsutil/file_io.h"
#include "fsutil/text_units.h"

namespace karvelo {

void RunContext::Enter(RunStep next) {
  step = next;
  events.StepEntered(next);
}

void RunContext::Fail(RunStep failed, std::string path, std::string reason) {
  // A path the system refuses as too long is named with its length, which the reader would
  // otherwise have to count.
  if (!path.empty() && reason.starts_with(ErrnoText(ENAMETOOLONG))) {
    reason += " (the path is " + std::to_string(TextCharacters(path)) + " characters long)";
  }
  outcome.status = RunStatus::Failed;
  outcome.failures.push_back({failed, std::move(path), std::move(reason)});
}

void RunContext::Warn(std::string text) {
  events.Warning(text);
  outcome.warnings.push_back(std::move(text));
}

void RunContext::WarnCalibration(std::string text) {
  events.Warning(text);
  outcome.calibrationWarnings.push_back(std::move(text));
}

}  // namespace karvelo
