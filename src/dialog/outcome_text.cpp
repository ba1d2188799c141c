#include "dialog/outcome_text.h"

#include <algorithm>
#include <string_view>

#include "geo/geo_area.h"
#include "fsutil/path_parts.h"
#include "run/run_outcome.h"
#include "run/step_words.h"

namespace karvelo::dialog {
namespace {

bool IsLowerAscii(char c) {
  return c >= 'a' && c <= 'z';
}

std::string Tiles(int64_t count) {
  return count == 1 ? std::string("1 tile") : std::to_string(count) + " tiles";
}

// Capitalises (or lowers) the first letter of a sentence; "JAR ..." and other words in
// capitals stay as they are. The texts come from the system and the decoders, and their first
// letters are ASCII.
std::string WithFirst(std::string text, bool upper) {
  if (text.size() > 1 && IsLowerAscii(text[1])) {
    char& c = text[0];
    if (upper && IsLowerAscii(c)) c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// One failure as an item of its own: what it concerns, then why.
std::string FailureItem(const RunFailure& failure) {
  const std::string& reason = failure.reason;
  const StepWords& words = WordsOf(failure.step);
  if (words.thing.empty()) return WithFirst(reason, true);
  return std::string(words.thing) + " '" + failure.path + "': " + reason;
}

// What happened to the map, by the step that failed first and the steps that failed after it.
std::string FailureHeadline(const RunOutcome& outcome) {
  if (outcome.failures.empty()) return "The run failed";
  const RunStep first = outcome.failures.front().step;
  // A JAR step that failed after the JAR was built failed on its JAD.
  const bool jarFailed =
      !outcome.jarBuilt &&
      std::any_of(outcome.failures.begin(), outcome.failures.end(),
                  [](const RunFailure& failure) { return failure.step == RunStep::Jar; });
  switch (first) {
    case RunStep::Settings:
      return "The run did not start";
    case RunStep::Calibration:
      return jarFailed ? "The map was cut, but the calibration file was not copied and the JAR "
                         "was not rebuilt"
                       : "The map was cut, but the calibration file was not copied";
    case RunStep::Jar:
      return outcome.jarBuilt ? "The map was cut and the JAR rebuilt, but its JAD was not written"
                              : "The map was cut, but the JAR was not rebuilt";
    default:
      return outcome.tilesWritten > 0
                 ? "The map was cut only in part (" + Tiles(outcome.tilesWritten) + ")"
                 : std::string("The map was not cut");
  }
}

std::string Problems(size_t count, bool more) {
  const std::string what = more ? " more" : "";
  return count == 1 ? " (1" + what + " problem)"
                    : " (" + std::to_string(count) + what + " problems)";
}

// Where the map lies, after the rest of the line: "; area N 61.16°–61.25°, E 24.50°–24.70°".
std::string AreaPart(const RunOutcome& outcome) {
  return outcome.area ? "; area " + AreaText(*outcome.area) : std::string();
}

}  // namespace

RunReport DescribeOutcome(const RunOutcome& outcome, const std::string& outPath) {
  RunReport report;
  for (const RunFailure& failure : outcome.failures) report.items.push_back(FailureItem(failure));
  for (const auto* list : {&outcome.warnings, &outcome.notices, &outcome.calibrationWarnings}) {
    for (const std::string& warning : *list) report.items.push_back(WithFirst(warning, true));
  }
  switch (outcome.status) {
    case RunStatus::Completed:
      report.line = Tiles(outcome.tilesWritten) + " (" + std::to_string(outcome.columns) +
                    " \u00d7 " + std::to_string(outcome.rows) + ") written to " + outPath;
      report.path = outPath;
      if (outcome.jarBuilt) report.line += ", JAR rebuilt";
      if (outcome.jarBuilt && outcome.jarSize) {
        report.line += " (" + std::to_string(*outcome.jarSize) + " bytes)";
      }
      if (!outcome.madeCalibration.empty()) {
        report.line += ", calibration " + std::string(FileNamePart(outcome.madeCalibration)) +
                       " made";
      }
      report.line += AreaPart(outcome);
      break;
    case RunStatus::Stopped:
      report.line = "Stopped after " + Tiles(outcome.tilesWritten);
      break;
    case RunStatus::Failed: {
      report.failed = true;
      const std::string headline = FailureHeadline(outcome);
      report.headline = headline + '.';
      if (report.items.empty()) {
        report.line = headline;
      } else {
        report.line = headline + ": " + WithFirst(report.items.front(), false);
        if (report.items.size() > 1) report.line += Problems(report.items.size() - 1, true);
        report.path = outcome.failures.empty() ? std::string() : outcome.failures.front().path;
      }
      return report;
    }
  }
  const size_t problems =
      outcome.warnings.size() + outcome.notices.size() + outcome.calibrationWarnings.size();
  if (problems > 0) report.line += Problems(problems, false);
  report.headline = report.line;
  return report;
}

}  // namespace karvelo::dialog
