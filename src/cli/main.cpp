// karvelo-cli: cuts one map from the command line and says how it went.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "cli/command_line.h"
#include "cli/stop_signal.h"
#include "cli/terminal.h"
#include "cli/terminal_progress.h"
#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/path_parts.h"
#include "geo/geo_area.h"
#include "run/job.h"
#include "run/job_check.h"
#include "settings/user_settings.h"

namespace karvelo::cli {
namespace {

constexpr const char* kProgram = "karvelo-cli";
// The help is laid out for the terminal, up to a width that still reads as lines.
constexpr int kWidestHelp = 100;
constexpr int kHelpWidthOffTerminal = 80;

// One line naming what failed: "source '/maps/x.png': cannot open the file: No such file or
// directory".
std::string FailureLine(const RunFailure& failure) {
  return DescribeFailure(failure);
}

// `times`: the sign between the grid's columns and rows, "×" where the locale shows it.
std::string Summary(const RunOutcome& outcome, const MapJob& job,
                    std::string_view times) {
  const int64_t total = outcome.columns * outcome.rows;
  std::string line;
  if (outcome.status == RunStatus::Stopped) {
    line = "stopped: " + std::to_string(outcome.tilesWritten) + " of " + std::to_string(total) +
           " tiles";
  } else {
    line = std::to_string(outcome.tilesWritten) + (outcome.tilesWritten == 1 ? " tile" : " tiles");
  }
  line += " (" + std::to_string(outcome.columns) + " " + std::string(times) + " " +
          std::to_string(outcome.rows) +
          ") written to " + job.outputFolder;
  if (outcome.jarBuilt && job.jar) {
    line += "; JAR " + JoinPath(job.outputFolder, FileNamePart(job.jar->viewerJar));
    if (outcome.jarSize) line += " (" + std::to_string(*outcome.jarSize) + " bytes)";
    if (!outcome.jadPath.empty()) line += "; JAD " + outcome.jadPath;
  }
  if (!outcome.madeCalibration.empty()) {
    line += "\ncalibration " + outcome.madeCalibration + " made from the source's georeferencing";
  }
  return line;
}

// A calibration warning as the terminal can show it: the "×" of its sizes ("6000 × 4000") as
// "x" where the terminal cannot show that sign. Only a sign between numbers is a size's: a
// file name keeps its own characters.
std::string ForTerminal(std::string text) {
  if (TextIsUtf8()) return text;
  const std::string_view times = " × ";
  const auto digit = [&](size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  for (size_t at = text.find(times); at != std::string::npos; at = text.find(times, at + 1)) {
    if (at > 0 && digit(at - 1) && digit(at + times.size())) text.replace(at, times.size(), " x ");
  }
  return text;
}

// The summary's lines about the calibration, after its first: where the map lies, then each
// calibration warning again.
std::vector<std::string> CalibrationLines(const RunOutcome& outcome) {
  std::vector<std::string> lines;
  if (outcome.area) lines.push_back("area " + AreaText(*outcome.area, TextIsUtf8()));
  for (const std::string& warning : outcome.calibrationWarnings) {
    lines.push_back("warning: " + ForTerminal(warning));
  }
  return lines;
}

// Warnings and failures on stderr, then the summary on stdout.
void ReportOutcome(const RunOutcome& outcome, const CliRequest& request) {
  // Notices leave the output whole: they are shown like warnings but do not fail the run.
  // So do calibration warnings: the map is cut as asked, only without a calibration.
  for (const auto* list : {&outcome.notices, &outcome.warnings}) {
    for (const std::string& warning : *list) {
      std::cerr << kProgram << ": warning: " << warning << "\n";
    }
  }
  for (const std::string& warning : outcome.calibrationWarnings) {
    std::cerr << kProgram << ": warning: " << ForTerminal(warning) << "\n";
  }
  for (const RunFailure& failure : outcome.failures) {
    std::cerr << kProgram << ": " << FailureLine(failure) << "\n";
  }
  // The summary says what is on disk: after the grid was reached, even when a later step
  // failed.
  if (!request.quiet && (outcome.columns > 0 || outcome.status == RunStatus::Completed)) {
    std::cout << Summary(outcome, request.job, TextIsUtf8() ? "×" : "x") << "\n";
    for (const std::string& line : CalibrationLines(outcome)) std::cout << line << "\n";
    std::cout << std::flush;
  }
}

int ExitStatus(const RunOutcome& outcome) {
  switch (outcome.status) {
    case RunStatus::Completed:
      // A tile that was not saved, a list line not written or a JAR entry left out: the map
      // on disk is incomplete, which a script must not take for success.
      if (!outcome.warnings.empty()) {
        std::cerr << kProgram << ": the run completed, but its output is incomplete ("
                  << outcome.warnings.size()
                  << (outcome.warnings.size() == 1 ? " warning" : " warnings") << ")\n";
        return kExitFailed;
      }
      return kExitCompleted;
    case RunStatus::Stopped:
      return kExitStopped;
    case RunStatus::Failed:
      return !outcome.failures.empty() && outcome.failures.front().step == RunStep::Settings
                 ? kExitUsage
                 : kExitFailed;
  }
  return kExitFailed;
}

int Main(int argc, char** argv) {
  // A closed standard output must not change the status of a run that completed, and a
  // file-size limit is a failed write like a full disk, with the folder left consistent.
  sys::MakeWriteLimitsErrors();
  const ConsoleSession console;
  const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  int exitCode = kExitCompleted;
  const int helpWidth = IsTerminal(kStdoutFd)
                            ? std::min(TerminalColumns(kStdoutFd), kWidestHelp)
                            : kHelpWidthOffTerminal;
  const SettingsStore settings = CurrentUserSettings();
  std::optional<CliRequest> request =
      ParseCommandLine(static_cast<int>(pointers.size()), pointers.data(), settings, std::cout,
                       std::cerr, exitCode, helpWidth);
  if (!request) return exitCode;

  // A job that the check before a run refuses touches nothing; the run would say the same.
  if (std::optional<std::string> problem = JobProblem(request->job)) {
    std::cerr << kProgram << ": " << *problem << "\n";
    return kExitUsage;
  }
  const StopToken stop = InstallStopHandler();
  TerminalProgress progress(kStderrFd, !request->quiet && IsTerminal(kStderrFd));
  RunOptions options(SourceDecoding::kBands, request->threads);
  options.memoryBudget = request->maxMemoryMb << 20;
  const RunOutcome outcome = RunJob(request->job, options, progress, stop);
  progress.Clear();
  ReportOutcome(outcome, *request);
  return ExitStatus(outcome);
}

}  // namespace
}  // namespace karvelo::cli

int main(int argc, char** argv) {
  return karvelo::cli::Main(argc, argv);
}
