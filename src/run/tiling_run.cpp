#include "run/tiling_run.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/folder_lock.h"
#include "fsutil/folders.h"
#include "fsutil/path_parts.h"
#include "fsutil/text_units.h"
#include "fsutil/replacing_file.h"
#include "imagekit/band_source.h"
#include "imagekit/image.h"
#include "package/jar_rebuild.h"
#include "package/work_folder.h"
#include "run/file_copy.h"
#include "run/list_file.h"
#include "run/output_plan.h"
#include "run/tile_path_list.h"
#include "run/tile_pipeline.h"
#include "run/tiling_globals.h"
#include "tiling/octree_quantizer.h"
#include "tiling/tile_choices.h"
#include "tiling/tile_convert.h"

namespace karvelo {
namespace {

constexpr const char* kCuttingMapText = "Cutting map";
constexpr int32_t kColourBits = 8;
constexpr size_t kPaletteEntries = 256;

// Whether `made` succeeded, with its error when not.
Result<void> ToVoid(Result<uint8_t*> made) {
  if (!made) return std::move(made).error();
  return Ok();
}

void Fail(RunOutcome& outcome, RunStep step, std::string path, std::string reason) {
  // A path the system refuses as too long is named with its length, which the reader would
  // otherwise have to count.
  if (!path.empty() && reason.starts_with(ErrnoText(ENAMETOOLONG))) {
    reason += " (the path is " + std::to_string(TextCharacters(path)) + " characters long)";
  }
  outcome.status = RunStatus::Failed;
  outcome.failures.push_back({step, std::move(path), std::move(reason)});
}

// Why MakeFolderPath could not make `folder`: the system's words, and the level it stopped at
// when that is not the folder itself.
std::string FolderFailureWords(const Error& error, std::string folder) {
  if (error.code != ErrorCode::kSystem) return error.detail;
  if (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  return error.detail + (error.path == folder ? "" : " (making '" + error.path + "')");
}

void EnableButton(DialogPort* dialog, DialogButton button, bool enabled) {
  if (dialog != nullptr) dialog->EnableButton(button, enabled);
}

// What the end step needs to know about the steps before it.
struct RunState {
  bool waitCursorShown = false;
  RunStep step = RunStep::Settings;
};

// One run's inputs, front-end ports and results, shared by its steps.
struct RunContext {
  const JobSettings& settings;
  ProgressSink& progress;
  StatusLine& status;
  const RunOptions& options;
  RunState& state;
  RunOutcome& outcome;
  OutputPlan plan;
};

// The rebuild works from the run's record, its tile list and the tiles it saved.
JarRebuildInput JarInputOfRun(const JobSettings& settings) {
  JarRebuildInput input;
  input.outPath = settings.OutPath;
  input.jarPath = settings.JARPath;
  input.calibrPath = settings.CalibrPath;
  input.midletName = settings.MidletName;
  input.tileListPath = g_tileListPath;
  input.tileCount = g_tilePathList.Count();
  input.tilePath = [](int32_t i) { return g_tilePathList.Get(i); };
  input.stopRequested = [] { return g_stopRequested.load(); };
  return input;
}

// The grid's bookkeeping on the run's thread: each finished tile in grid order gets its name
// and goes into the list file, the path list and the progress bar. A tile that could not be
// finished or saved ends the run there: the list names exactly the tiles before it, and the
// tiles after it that were already in flight never get their names.
class GridLedger {
 public:
  GridLedger(ListFile& listFile, ProgressSink& progress, RunOutcome& outcome)
      : listFile_(listFile), progress_(progress), outcome_(outcome) {}

  // Records the tiles the pipeline has finished, waiting only while it is full. False when
  // the run has failed at a tile.
  bool TakeFinished(TilePipeline& pipeline) { return Take(pipeline, false); }
  // Waits for every tile in flight and records it. False as TakeFinished.
  bool TakeAll(TilePipeline& pipeline) { return Take(pipeline, true); }

 private:
  bool Take(TilePipeline& pipeline, bool all) {
    while (std::unique_ptr<TileWork> work = pipeline.TakeOldest(all || pipeline.Full())) {
      if (!Record(*work)) {
        Abandon(pipeline);
        return false;
      }
    }
    return true;
  }

  bool Record(TileWork& work) {
    if (!work.saved) {
      Fail(outcome_, RunStep::Tile, work.path, work.error);
      return false;
    }
    // Named right before its line is written, on this one thread: a run killed at any point
    // leaves every named tile of its own listed, but for the one between these two calls.
    // An earlier run's file of this name (never in this run's list) goes first: renaming over
    // a file makes some file systems (ext4) write the new file out within the rename, and a
    // kill that arrives meanwhile takes effect as the rename returns, before the line.
    DeleteFileAt(work.path);
    if (Result<void> committed = work.file.Commit(); !committed) {
      Fail(outcome_, RunStep::Tile, work.path, "Save: " + committed.error().detail);
      return false;
    }
    if (!listFile_.WriteLine(FileNamePart(work.path))) {
      const int error = errno;
      DeleteFileAt(work.path);  // a tile of this run on disk is a tile in the list
      Fail(outcome_, RunStep::ListFile, g_tileListPath, ErrnoText(error));
      return false;
    }
    ++outcome_.tilesWritten;
    if (g_tilePathList.Add(work.path) < 0 && !pathListFull_) {
      pathListFull_ = true;
      outcome_.warnings.push_back("the list of tiles for the JAR is full from '" + work.path +
                                  "' on");
    }
    progress_.StepIt();
    return true;
  }

  // The tiles in flight are finished and dropped: their files are removed unnamed.
  void Abandon(TilePipeline& pipeline) {
    while (pipeline.TakeOldest(true)) {
    }
  }

  ListFile& listFile_;
  ProgressSink& progress_;
  RunOutcome& outcome_;
  bool pathListFull_ = false;
};

// Hands the grid its bands in order. With `ahead`, the band after the one in hand is decoded
// on another thread while the current one is cut.
class BandReader {
 public:
  BandReader(BandSource& source, bool ahead) : source_(source), ahead_(ahead) {}
  ~BandReader() {
    if (next_.valid()) next_.wait();
  }
  BandReader(const BandReader&) = delete;
  BandReader& operator=(const BandReader&) = delete;

  // Puts rows first … first + rows − 1 into `band`: the band read ahead into `next` when there
  // is one (the two images swap), or decoded now.
  Result<void> Take(uint64_t first, uint64_t rows, Image& band, Image& next) {
    if (next_.valid() && nextFirst_ == first) {
      Result<void> ok = next_.get();
      std::swap(band, next);
      return ok;
    }
    return source_.ReadBand(static_cast<uint32_t>(first), static_cast<uint32_t>(rows), band);
  }

  // Starts decoding the next band into `next`, when reading ahead.
  void Start(uint64_t first, uint64_t rows, Image& next) {
    if (!ahead_) return;
    try {
      next_ = std::async(std::launch::async, [this, first, rows, &next] {
        return source_.ReadBand(static_cast<uint32_t>(first), static_cast<uint32_t>(rows), next);
      });
      nextFirst_ = first;
    } catch (const std::system_error&) {
      // No thread to spare: the band is decoded when it is taken.
    }
  }

 private:
  BandSource& source_;
  const bool ahead_;
  std::future<Result<void>> next_;
  uint64_t nextFirst_ = 0;
};

// The output folder and its set folder, made as needed, and the output folder locked against a
// second run for as long as `lock` lives. What a killed run left there is removed first: its
// temporary files and its JAR step's working folder.
bool PrepareOutputFolders(RunContext& run, FolderLock& lock) {
  const std::string& out = run.settings.OutPath;
  run.state.step = RunStep::OutputFolder;
  if (Result<void> made = MakeFolderPath(out); !made) {
    Fail(run.outcome, RunStep::OutputFolder, out, FolderFailureWords(made.error(), out));
    return false;
  }
  // Listed before the lock is taken: Windows' lock on the folder keeps some systems (wine)
  // from listing it. Entries a run makes meanwhile hold that run's lock, and this one's fails.
  std::vector<std::string> names;
  if (!sys::ListFolder(out, names)) names.clear();
  if (!lock.Acquire(out)) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      Fail(run.outcome, RunStep::Settings, out,
           "another run is writing into the output folder '" + out + "'");
    } else {
      Fail(run.outcome, RunStep::OutputFolder, out, ErrnoText(error));
    }
    return false;
  }
  RemoveStaleTemporaries(out, names);
  RemoveStaleWorkFolders(out, names);
  run.state.step = RunStep::SetFolder;
  if (Result<void> made = MakeFolderPath(run.plan.setFolder); !made) {
    Fail(run.outcome, RunStep::SetFolder, run.plan.setFolder,
         FolderFailureWords(made.error(), run.plan.setFolder));
    return false;
  }
  // Checked before the run, and again now that the folder is there.
  if (std::optional<std::string> problem = OwnFolderProblem(run.plan)) {
    Fail(run.outcome, RunStep::Settings, run.plan.setFolder, std::move(*problem));
    return false;
  }
  RemoveStaleTemporaries(run.plan.setFolder);
  return true;
}

// Opens the source under the wait cursor: its header read, or a format that cannot stream
// decoded whole. Its rows are then decoded band by band in the grid loop.
bool OpenSource(RunContext& run, BandSource& source) {
  run.state.step = RunStep::Decode;
  if (run.settings.dialog != nullptr) run.settings.dialog->ShowWaitCursor();
  run.state.waitCursorShown = true;
  source.SetMemoryBudget(run.options.memoryBudget);
  Result<void> opened = source.Open(
      run.settings.SrcPath, run.options.decoding == SourceDecoding::kWholeImage, &g_stopRequested);
  if (!opened) {
    if (source.Stopped()) {
      run.outcome.status = RunStatus::Stopped;
    } else {
      Fail(run.outcome, RunStep::Decode, run.settings.SrcPath, opened.error().detail);
    }
    return false;
  }
  return true;
}

bool CreateListFile(RunContext& run, ListFile& listFile) {
  run.state.step = RunStep::ListFile;
  g_tileListPath = run.plan.listPath;
  if (!listFile.Create(g_tileListPath)) {
    const int error = errno;
    Fail(run.outcome, RunStep::ListFile, g_tileListPath, ErrnoText(error));
    return false;
  }
  return true;
}

// The source as the grid cuts it: size, depth and the colour table of a palette source.
struct SourceShape {
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t bpp = 0;
  const RgbQuad* palette = nullptr;
  uint32_t paletteEntries = 0;
};

SourceShape ShapeOf(const BandSource& source) {
  SourceShape shape{source.GetWidth(), source.GetHeight(), source.GetBpp()};
  if (shape.bpp <= 8) {
    shape.palette = source.GetPalette();
    shape.paletteEntries = source.GetPaletteSize() / 4;
  }
  return shape;
}

// Cuts every tile of the grid, rows from the top, columns from the left, each row of tiles
// from one band of the source. The run's thread cuts each tile and feeds the quantizer in grid
// order; the pipeline lowers and saves the tiles on other threads with a copy of the palette
// as it was for that tile, and hands them back in grid order to the ledger. Meanwhile the next
// band is decoded. A grid that is not cut whole leaves the outcome saying why.
void CutGrid(RunContext& run, BandSource& source, ListFile& listFile) {
  const JobSettings& settings = run.settings;
  const SourceShape shape = ShapeOf(source);
  const uint64_t tileWidth = static_cast<uint64_t>(settings.TileWidth);
  const uint64_t tileHeight = static_cast<uint64_t>(settings.TileHeight);
  run.outcome.columns = static_cast<int64_t>((shape.width + tileWidth - 1) / tileWidth);
  run.outcome.rows = static_cast<int64_t>((shape.height + tileHeight - 1) / tileHeight);
  run.status.SetText(kCuttingMapText);
  run.progress.SetRange(run.outcome.columns * run.outcome.rows);
  run.progress.SetStep(1);

  // The palette buffer starts zero-filled so that tiles never carry stray bytes.
  OctreeQuantizer quantizer(FindDepthChoice(settings.TileColorDepth)->quantizerColours,
                            kColourBits);
  std::vector<RgbQuad> paletteBuffer(kPaletteEntries);

  run.state.step = RunStep::Tile;
  GridLedger ledger{listFile, run.progress, run.outcome};
  TilePipeline pipeline(run.options.threads);
  Image band;
  Image nextBand;
  // Declared after what it uses, so that leaving early waits for it first.
  BandReader reader(source, pipeline.Threads() > 1);
  const auto stopped = [&] {
    if (!g_stopRequested.load()) return false;
    if (ledger.TakeAll(pipeline)) run.outcome.status = RunStatus::Stopped;
    return true;
  };
  for (uint64_t y = 0; y < shape.height; y += tileHeight) {
    const uint64_t h = std::min(tileHeight, shape.height - y);
    // The stop check of the row's first tile, made before its band is taken.
    if (stopped()) return;
    if (Result<void> taken = reader.Take(y, h, band, nextBand); !taken) {
      if (source.Stopped()) {
        stopped();
        return;
      }
      // Damage part-way: the tiles made so far stay, listed; the run ends here.
      if (!ledger.TakeAll(pipeline)) return;
      Fail(run.outcome, RunStep::Decode, settings.SrcPath,
           taken.error().detail + " (decoding stopped at row " +
               std::to_string(source.GetFailedRow()) + ")");
      return;
    }
    if (y + h < shape.height) {
      reader.Start(y + h, std::min(tileHeight, shape.height - y - h), nextBand);
    }
    for (uint64_t x = 0; x < shape.width; x += tileWidth) {
      if (stopped()) return;
      auto work = std::make_unique<TileWork>();
      work->path = JoinPath(run.plan.setFolder, run.plan.TileName(x, y));
      work->depthChoice = settings.TileColorDepth;
      const uint64_t w = std::min(tileWidth, shape.width - x);
      Image& tile = work->tile;
      Result<void> cut =
          ToVoid(tile.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), shape.bpp));
      if (cut) {
        ExtractTile(band, static_cast<uint32_t>(x), 0, tile, static_cast<uint32_t>(w),
                    static_cast<uint32_t>(h));
        cut = PrepareTileDepth(tile, shape.palette, shape.paletteEntries, settings.TileColorDepth,
                               quantizer, paletteBuffer.data());
      }
      if (!cut) {
        // The tiles before this one are finished first; nothing is written for this one.
        if (!ledger.TakeAll(pipeline)) return;
        Fail(run.outcome, RunStep::Tile, work->path, cut.error().detail);
        return;
      }
      std::copy(paletteBuffer.begin(), paletteBuffer.end(), work->palette.begin());
      pipeline.Submit(std::move(work));
      if (!ledger.TakeFinished(pipeline)) return;
    }
  }
  ledger.TakeAll(pipeline);
}

// Copies the calibration file into the output folder. A failure is recorded; the run goes on.
void CopyCalibration(RunContext& run) {
  const std::string& calibration = run.settings.CalibrPath;
  if (calibration.empty()) return;
  run.state.step = RunStep::Calibration;
  if (FileNamePart(calibration).empty()) {
    Fail(run.outcome, RunStep::Calibration, calibration, "the path names no file");
    return;
  }
  const CopyResult copy = CopyFileReplacing(calibration, run.plan.calibrationCopy,
                                            kCalibrationFileLimit, &g_stopRequested);
  if (copy.stopped) {
    run.outcome.status = RunStatus::Stopped;
  } else if (!copy.ok) {
    // A copy that cannot be written is named as well as the calibration file it copies.
    Fail(run.outcome, RunStep::Calibration, calibration,
         copy.path == calibration ? copy.reason
                                  : "cannot write '" + copy.path + "': " + copy.reason);
  }
}

void RebuildJar(RunContext& run) {
  run.state.step = RunStep::Jar;
  JarRebuildOutcome jar = RebuildViewerJar(JarInputOfRun(run.settings), run.progress, run.status);
  run.outcome.jarBuilt = jar.ok;
  if (jar.stopped) {
    if (run.outcome.status == RunStatus::Completed) run.outcome.status = RunStatus::Stopped;
  } else if (!jar.ok) {
    Fail(run.outcome, RunStep::Jar, run.settings.JARPath, DescribeJarFailure(*jar.failure));
  }
  for (std::string& warning : jar.warnings) run.outcome.warnings.push_back(std::move(warning));
  for (std::string& notice : jar.notices) run.outcome.notices.push_back(std::move(notice));
}

// Everything from the folders to the JAR. Returns with the outcome filled in; what it holds
// is released on return, and RunTiling then does the rest of the end step.
void CutMap(RunContext& run) {
  g_tilePathList.Clear();
  FolderLock lock;
  if (!PrepareOutputFolders(run, lock)) return;

  BandSource source;
  ListFile listFile;
  if (!OpenSource(run, source)) {
    // A stop during decoding leaves an empty list, as a stop before the first tile does.
    if (run.outcome.status == RunStatus::Stopped) CreateListFile(run, listFile);
    return;
  }
  if (!CreateListFile(run, listFile)) return;
  if (run.settings.dialog != nullptr) run.settings.dialog->RestoreCursor();
  run.state.waitCursorShown = false;

  CutGrid(run, source, listFile);
  if (!listFile.Close() && run.outcome.status != RunStatus::Failed) {
    const int error = errno;
    Fail(run.outcome, RunStep::ListFile, g_tileListPath, ErrnoText(error));
  }
  if (run.outcome.status != RunStatus::Completed) return;
  run.progress.SetPos(0);
  source.Close();

  CopyCalibration(run);
  if (run.outcome.status == RunStatus::Stopped) return;
  if (run.settings.MapsInJAR == 1) RebuildJar(run);
}

// Refused before anything is touched: what the grid cannot use, inputs the run must not open,
// and outputs that would replace one another or an input.
std::optional<std::string> SettingsProblem(const JobSettings& settings, const OutputPlan& plan) {
  if (std::optional<std::string> problem =
          TileChoicesProblem(settings.TileWidth, settings.TileHeight, settings.TileColorDepth)) {
    return problem;
  }
  if (std::optional<std::string> problem = WindowsNamesProblem(settings, plan)) return problem;
  if (std::optional<std::string> problem = InputProblem(settings)) return problem;
  if (std::optional<std::string> problem = CollisionProblem(settings, plan)) return problem;
  return OwnFolderProblem(plan);
}

// Step 11's front-end part. A front end's port that throws must not keep the others from
// being restored.
void RestoreFrontEnd(DialogPort* dialog, StatusLine& status, bool waitCursorShown) {
  const auto guarded = [](auto&& action) {
    try {
      action();
    } catch (...) {
    }
  };
  if (waitCursorShown && dialog != nullptr) guarded([&] { dialog->RestoreCursor(); });
  guarded([&] { status.SetText(""); });
  guarded([&] { EnableButton(dialog, DialogButton::Stop, false); });
  guarded([&] { EnableButton(dialog, DialogButton::Start, true); });
  guarded([&] { EnableButton(dialog, DialogButton::Exit, true); });
}

// Lives until the program ends: owns the worker of the last StartTilingRun, and waits for it
// before the globals that the run uses are destroyed.
class Worker {
 public:
  ~Worker() { Join(); }
  void Join() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) thread_.join();
  }
  std::mutex& mutex() { return mutex_; }
  std::thread& thread() { return thread_; }

 private:
  std::mutex mutex_;
  std::thread thread_;
};

Worker& TheWorker() {
  static Worker worker;
  return worker;
}

std::atomic<bool> runLive{false};

}  // namespace

RunOutcome RunTiling(const JobSettings& settings, ProgressSink& progress, StatusLine& status,
                     RunOptions options) {
  RunOutcome outcome;
  RunState state;
  RunContext run{settings, progress, status, options, state, outcome, PlanOutputs(settings)};
  if (std::optional<std::string> problem = SettingsProblem(settings, run.plan)) {
    Fail(outcome, RunStep::Settings, {}, std::move(*problem));
    return outcome;
  }

  // Step 1. The flag is cleared before Stop is enabled, so that no press of Stop is lost.
  DialogPort* const dialog = settings.dialog;
  g_stopRequested.store(false);
  try {
    EnableButton(dialog, DialogButton::Start, false);
    EnableButton(dialog, DialogButton::Exit, false);
    EnableButton(dialog, DialogButton::Stop, true);
    CutMap(run);
  } catch (const std::bad_alloc&) {
    // No step lets this through knowingly; name the input the step was working on.
    // Nothing lets this through knowingly. While tiles are cut the bands are being decoded:
    // the source is named then too.
    const bool source = state.step == RunStep::Decode || state.step == RunStep::Tile;
    Fail(outcome, source ? RunStep::Decode : state.step, source ? settings.SrcPath : std::string(),
         "out of memory (the memory budget is " + std::to_string(options.memoryBudget >> 20) +
             " MB)");
  } catch (const std::exception& error) {
    Fail(outcome, state.step, {}, std::string("unexpected error: ") + error.what());
  } catch (...) {
    Fail(outcome, state.step, {}, "unexpected error");
  }
  RestoreFrontEnd(dialog, status, state.waitCursorShown);
  return outcome;
}

void TilingRun(const TilingStartBlock& block) {
  RunOutcome outcome;
  try {
    outcome = RunTiling(block.settings, *block.progress, *block.status);
  } catch (...) {
    Fail(outcome, RunStep::Settings, {}, "unexpected error");
  }
  try {
    if (block.end != nullptr) block.end->RunEnded(outcome);
  } catch (...) {
    // A front end's port that throws must not take the program down; the run has ended.
  }
}

int InsertMapsIntoJar(const JobSettings& settings, ProgressSink& progress, StatusLine& status) {
  return RebuildViewerJar(JarInputOfRun(settings), progress, status).ok ? 1 : 0;
}

int StartTilingRun(const JobSettings& settings, ProgressSink& progress, StatusLine& status,
                   RunEndPort* end) {
  // Set here, on the caller's thread, so that a second Start before the worker has disabled
  // the button is refused.
  bool idle = false;
  if (!runLive.compare_exchange_strong(idle, true)) return 0;

  Worker& worker = TheWorker();
  std::lock_guard<std::mutex> lock(worker.mutex());
  // The previous worker has ended its run; reap it before starting the next.
  if (worker.thread().joinable()) worker.thread().join();
  try {
    auto block =
        std::make_unique<TilingStartBlock>(TilingStartBlock{settings, &progress, &status, end});
    worker.thread() = std::thread([block = std::move(block)] {
      TilingRun(*block);
      runLive.store(false);
    });
  } catch (...) {
    runLive.store(false);
    return 0;
  }
  return 1;
}

bool TilingRunLive() {
  return runLive.load();
}

void WaitForTilingRun() {
  TheWorker().Join();
}

}  // namespace karvelo
