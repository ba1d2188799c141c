#include "run/job.h"

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "fsutil/error.h"
#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/folder_lock.h"
#include "fsutil/folders.h"
#include "fsutil/path_parts.h"
#include "imagekit/band_source.h"
#include "package/work_folder.h"
#include "run/calibration_step.h"
#include "run/file_copy.h"
#include "run/grid.h"
#include "run/jar_step.h"
#include "run/job_check.h"
#include "run/list_file.h"
#include "run/made_calibration_step.h"
#include "run/run_context.h"

namespace karvelo {
namespace {

// Why MakeFolderPath could not make `folder`: the system's words, and the level it stopped at
// when that is not the folder itself.
std::string FolderFailureWords(const Error& error, std::string folder) {
  if (error.code != ErrorCode::kSystem) return error.detail;
  if (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  return error.detail + (error.path == folder ? "" : " (making '" + error.path + "')");
}

// The output folder and its set folder, made as needed, and the output folder locked against a
// second run for as long as `lock` lives. What a killed run left there is removed first: its
// temporary files and its JAR step's working folder.
bool PrepareOutputFolders(RunContext& run, FolderLock& lock) {
  const std::string& out = run.job.outputFolder;
  run.Enter(RunStep::OutputFolder);
  if (Result<void> made = MakeFolderPath(out); !made) {
    run.Fail(RunStep::OutputFolder, out, FolderFailureWords(made.error(), out));
    return false;
  }
  // Listed before the lock is taken: Windows' lock on the folder keeps some systems (wine)
  // from listing it. Entries a run makes meanwhile hold that run's lock, and this one's fails.
  std::vector<std::string> names;
  if (!sys::ListFolder(out, names)) names.clear();
  if (!lock.Acquire(out)) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      run.Fail(RunStep::Settings, out,
               "another run is writing into the output folder '" + out + "'");
    } else {
      run.Fail(RunStep::OutputFolder, out, ErrnoText(error));
    }
    return false;
  }
  RemoveStaleTemporaries(out, names);
  RemoveStaleWorkFolders(out, names);
  run.Enter(RunStep::SetFolder);
  if (Result<void> made = MakeFolderPath(run.plan.setFolder); !made) {
    run.Fail(RunStep::SetFolder, run.plan.setFolder,
             FolderFailureWords(made.error(), run.plan.setFolder));
    return false;
  }
  // Checked before the run, and again now that the folder is there.
  if (std::optional<std::string> problem = OwnFolderProblem(run.plan)) {
    run.Fail(RunStep::Settings, run.plan.setFolder, std::move(*problem));
    return false;
  }
  RemoveStaleTemporaries(run.plan.setFolder);
  return true;
}

// Opens the source: its header read, or a format that cannot stream decoded whole. Its rows
// are then decoded band by band as the grid is cut.
bool OpenSource(RunContext& run, BandSource& source) {
  run.Enter(RunStep::Decode);
  source.SetMemoryBudget(run.options.memoryBudget);
  Result<void> opened = source.Open(
      run.job.source, run.options.decoding == SourceDecoding::kWholeImage, run.stop.Flag());
  if (!opened) {
    if (source.Stopped()) {
      run.outcome.status = RunStatus::Stopped;
    } else {
      run.Fail(RunStep::Decode, run.job.source, opened.error().detail);
    }
    return false;
  }
  return true;
}

bool CreateListFile(RunContext& run, ListFile& listFile) {
  run.Enter(RunStep::ListFile);
  run.outcome.listPath = run.plan.listPath;
  if (!listFile.Create(run.outcome.listPath)) {
    const int error = errno;
    run.Fail(RunStep::ListFile, run.outcome.listPath, ErrnoText(error));
    return false;
  }
  return true;
}

// Copies the calibration file into the output folder. A failure is recorded; the run goes on.
void CopyCalibration(RunContext& run) {
  const std::string& calibration = run.job.calibration;
  if (calibration.empty()) return;
  run.Enter(RunStep::Calibration);
  if (FileNamePart(calibration).empty()) {
    run.Fail(RunStep::Calibration, calibration, "the path names no file");
    return;
  }
  const CopyResult copy = CopyFileReplacing(calibration, run.plan.calibrationCopy,
                                            kCalibrationFileLimit, run.stop.Flag());
  if (copy.stopped) {
    run.outcome.status = RunStatus::Stopped;
  } else if (!copy.ok) {
    // A copy that cannot be written is named as well as the calibration file it copies.
    run.Fail(RunStep::Calibration, calibration,
             copy.path == calibration ? copy.reason
                                      : "cannot write '" + copy.path + "': " + copy.reason);
  }
}

// Everything from the folders to the JAR. Returns with the outcome filled in; what it holds
// (the folder's lock, the source, the list file) is released on return.
void CutMap(RunContext& run) {
  FolderLock lock;
  if (!PrepareOutputFolders(run, lock)) return;

  BandSource source;
  ListFile listFile;
  if (!OpenSource(run, source)) {
    // A stop during decoding leaves an empty list, as a stop before the first tile does.
    if (run.outcome.status == RunStatus::Stopped) CreateListFile(run, listFile);
    return;
  }
  if (run.job.calibration.empty()) {
    MakeCalibration(run, source);
  } else {
    CheckCalibration(run, source);
  }
  if (!CreateListFile(run, listFile)) return;

  CutGrid(run, source, listFile);
  if (!listFile.Close() && run.outcome.status != RunStatus::Failed) {
    const int error = errno;
    run.Fail(RunStep::ListFile, run.outcome.listPath, ErrnoText(error));
  }
  if (run.outcome.status != RunStatus::Completed) return;
  run.events.Progress(0, run.outcome.columns * run.outcome.rows);
  source.Close();

  CopyCalibration(run);
  if (run.outcome.status == RunStatus::Stopped) return;
  if (run.job.jar) RebuildJar(run);
}

// What an exception that no step lets through knowingly leaves in the outcome.
void FailUnexpectedly(RunContext& run, std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    // While tiles are cut the bands are being decoded: the source is named then too.
    const bool source = run.step == RunStep::Decode || run.step == RunStep::Tile;
    run.Fail(source ? RunStep::Decode : run.step, source ? run.job.source : std::string(),
             "out of memory (the memory budget is " +
                 std::to_string(run.options.memoryBudget >> 20) + " MB)");
  } catch (const std::exception& error) {
    run.Fail(run.step, {}, std::string("unexpected error: ") + error.what());
  } catch (...) {
    run.Fail(run.step, {}, "unexpected error");
  }
}

}  // namespace

RunOutcome RunJob(const MapJob& job, const RunOptions& options, RunEvents& events,
                  StopToken stop) {
  RunContext run{job, options, events, stop, PlanOutputs(job), {}};
  if (std::optional<std::string> problem = JobProblem(job, run.plan)) {
    run.Fail(RunStep::Settings, {}, std::move(*problem));
    return std::move(run.outcome);
  }
  try {
    CutMap(run);
  } catch (...) {
    FailUnexpectedly(run, std::current_exception());
  }
  // The status line is the run's only while it lives.
  events.Status("");
  return std::move(run.outcome);
}

}  // namespace karvelo
