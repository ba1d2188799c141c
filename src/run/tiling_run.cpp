#include "run/tiling_run.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/folder_reason.h"
#include "fsutil/folders.h"
#include "fsutil/path_parts.h"
#include "imagekit/band_source.h"
#include "imagekit/image.h"
#include "package/jar_rebuild.h"
#include "run/file_copy.h"
#include "run/list_file.h"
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
// Warnings about single tiles are kept up to this many; the rest are only counted.
constexpr int64_t kMaxTileWarnings = 20;

// The source's file name without its extension (from the last '.' on); a file name without
// '.' is taken whole.
std::string BaseName(std::string_view sourcePath) {
  const std::string_view fileName = FileNamePart(sourcePath);
  const size_t dot = fileName.rfind('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

void Fail(RunOutcome& outcome, RunStep step, std::string path, std::string reason) {
  outcome.status = RunStatus::Failed;
  outcome.failures.push_back({step, std::move(path), std::move(reason)});
}

void EnableButton(DialogPort* dialog, DialogButton button, bool enabled) {
  if (dialog != nullptr) dialog->EnableButton(button, enabled);
}

// What the end step needs to know about the steps before it.
struct RunState {
  bool waitCursorShown = false;
  RunStep step = RunStep::Settings;
};

// Copies the calibration file into the output folder. A failure is recorded; the run goes on.
void CopyCalibration(const JobSettings& settings, RunOutcome& outcome) {
  if (settings.CalibrPath.empty()) return;
  const std::string_view name = FileNamePart(settings.CalibrPath);
  if (name.empty()) {
    Fail(outcome, RunStep::Calibration, settings.CalibrPath, "the path names no file");
    return;
  }
  const std::string target = JoinPath(settings.OutPath, name);
  if (IsSameFile(target, g_tileListPath)) {
    Fail(outcome, RunStep::Calibration, settings.CalibrPath,
         "its copy would replace the tile list '" + target + "'");
    return;
  }
  const CopyResult copy = CopyFileReplacing(settings.CalibrPath, target);
  if (!copy.ok) Fail(outcome, RunStep::Calibration, settings.CalibrPath, copy.reason);
}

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
  return input;
}

void NoteTileNotSaved(RunOutcome& outcome, int64_t& notSaved, const std::string& path,
                      const std::string& reason) {
  if (++notSaved <= kMaxTileWarnings) {
    outcome.warnings.push_back("tile '" + path + "' not saved: " + reason);
  }
}

// The grid's bookkeeping on the run's thread: the list file's lines, and each finished tile
// in grid order (the path list, the progress bar, warnings).
class GridLedger {
 public:
  GridLedger(ListFile& listFile, ProgressSink& progress, RunOutcome& outcome)
      : listFile_(listFile), progress_(progress), outcome_(outcome) {}

  void WriteListLine(const std::string& name) {
    if (!listFile_.WriteLine(name) && !listWriteFailed_) {
      const int error = errno;
      listWriteFailed_ = true;
      outcome_.warnings.push_back("writing the tile list '" + g_tileListPath +
                                  "' failed: " + ErrnoText(error));
    }
  }
  bool ListWriteFailed() const { return listWriteFailed_; }

  // Records the tiles the pipeline has finished, waiting only while it is full. False when a
  // tile could not be converted: the run has failed at that tile.
  bool TakeFinished(TilePipeline& pipeline) { return Take(pipeline, false); }
  // Waits for every tile in flight and records it. False as TakeFinished.
  bool TakeAll(TilePipeline& pipeline) { return Take(pipeline, true); }

  void Summarise() {
    if (notSaved_ > kMaxTileWarnings) {
      outcome_.warnings.push_back("... and " + std::to_string(notSaved_ - kMaxTileWarnings) +
                                  " more tiles not saved");
    }
  }

 private:
  bool Take(TilePipeline& pipeline, bool all) {
    while (std::unique_ptr<TileWork> work = pipeline.TakeOldest(all || pipeline.Full())) {
      if (!work->converted) {
        Abandon(pipeline, *work);
        return false;
      }
      Record(*work);
    }
    return true;
  }

  void Record(const TileWork& work) {
    if (work.saved) {
      ++outcome_.tilesWritten;
    } else {
      NoteTileNotSaved(outcome_, notSaved_, work.path, work.error);
    }
    ++outcome_.tilesMade;
    if (g_tilePathList.Add(work.path) < 0 && !pathListFull_) {
      pathListFull_ = true;
      outcome_.warnings.push_back("the list of tiles for the JAR is full from '" + work.path +
                                  "' on");
    }
    progress_.StepIt();
  }

  // A tile whose depth could not be changed ends the run there, as if the tiles after it had
  // never been started: their names leave the list with its own, and their files go.
  void Abandon(TilePipeline& pipeline, const TileWork& failed) {
    while (std::unique_ptr<TileWork> later = pipeline.TakeOldest(true)) {
      if (later->saved) DeleteFileAt(later->path);
    }
    (void)listFile_.Truncate(failed.listSizeBefore);
    Fail(outcome_, RunStep::Tile, failed.path, failed.error);
  }

  ListFile& listFile_;
  ProgressSink& progress_;
  RunOutcome& outcome_;
  int64_t notSaved_ = 0;
  bool listWriteFailed_ = false;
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
  bool Take(uint64_t first, uint64_t rows, Image& band, Image& next) {
    if (next_.valid() && nextFirst_ == first) {
      const bool ok = next_.get();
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
  std::future<bool> next_;
  uint64_t nextFirst_ = 0;
};

// Steps 2 to 10. Returns with the outcome filled in; what it holds is released on return, and
// RunTiling then does the rest of the end step.
void CutMap(const JobSettings& settings, ProgressSink& progress, StatusLine& status,
            const RunOptions& options, RunState& state, RunOutcome& outcome) {
  DialogPort* const dialog = settings.dialog;

  // Step 2. The palette buffer starts zero-filled so that tiles never carry stray bytes.
  OctreeQuantizer quantizer(FindDepthChoice(settings.TileColorDepth)->quantizerColours,
                            kColourBits);
  std::vector<RgbQuad> paletteBuffer(kPaletteEntries);
  g_tilePathList.Clear();

  // Step 3.
  state.step = RunStep::OutputFolder;
  if (!MakeFolderPath(settings.OutPath)) {
    Fail(outcome, RunStep::OutputFolder, settings.OutPath, FolderFailureReason(settings.OutPath));
    return;
  }
  state.step = RunStep::SetFolder;
  const std::string setFolder = JoinPath(settings.OutPath, "set");
  if (!MakeFolderPath(setFolder)) {
    Fail(outcome, RunStep::SetFolder, setFolder, FolderFailureReason(setFolder));
    return;
  }

  // Steps 4 and 5. The source is opened (its header read, or a format that cannot stream
  // decoded whole) under the wait cursor; its rows are decoded band by band in the grid loop.
  state.step = RunStep::Decode;
  if (dialog != nullptr) dialog->ShowWaitCursor();
  state.waitCursorShown = true;
  BandSource source;
  if (!source.Open(settings.SrcPath, options.decoding == SourceDecoding::kWholeImage)) {
    Fail(outcome, RunStep::Decode, settings.SrcPath, source.GetLastError());
    return;
  }

  // Step 6. A source named like the list file (north.set cut into its own folder) must not
  // be truncated by it.
  state.step = RunStep::ListFile;
  const std::string base = BaseName(settings.SrcPath);
  g_tileListPath = JoinPath(settings.OutPath, base + ".set");
  if (IsSameFile(g_tileListPath, settings.SrcPath)) {
    Fail(outcome, RunStep::ListFile, g_tileListPath, "it is the source image");
    return;
  }
  ListFile listFile;
  if (!listFile.Create(g_tileListPath)) {
    const int error = errno;
    Fail(outcome, RunStep::ListFile, g_tileListPath, ErrnoText(error));
    return;
  }

  // Step 7.
  const uint64_t width = source.GetWidth();
  const uint64_t height = source.GetHeight();
  const uint32_t bpp = source.GetBpp();
  const RgbQuad* sourcePalette = nullptr;
  uint32_t paletteBytes = 0;
  if (bpp <= 8) {
    sourcePalette = source.GetPalette();
    paletteBytes = source.GetPaletteSize();
  }
  if (dialog != nullptr) dialog->RestoreCursor();
  state.waitCursorShown = false;

  // Step 8.
  const uint64_t tileWidth = static_cast<uint64_t>(settings.TileWidth);
  const uint64_t tileHeight = static_cast<uint64_t>(settings.TileHeight);
  outcome.columns = static_cast<int64_t>((width + tileWidth - 1) / tileWidth);
  outcome.rows = static_cast<int64_t>((height + tileHeight - 1) / tileHeight);
  status.SetText(kCuttingMapText);
  progress.SetRange(outcome.columns * outcome.rows);
  progress.SetStep(1);

  // Step 9: rows from the top, columns from the left. Each row of tiles is cut from one band
  // of the source, exactly its rows. The run's thread cuts each tile and feeds the quantizer
  // in grid order; the pipeline lowers and saves the tiles on other threads with a copy of
  // the palette as it was for that tile, and hands them back in grid order for the path list
  // and the progress bar. Meanwhile the next band is decoded.
  state.step = RunStep::Tile;
  GridLedger ledger{listFile, progress, outcome};
  TilePipeline pipeline(options.threads);
  Image band;
  Image nextBand;
  // Declared after what it uses, so that leaving early waits for it first.
  BandReader reader(source, pipeline.Threads() > 1);
  for (uint64_t y = 0; y < height; y += tileHeight) {
    const uint64_t h = y + tileHeight > height ? height - y : tileHeight;
    // The stop check of the row's first tile, made before its band is taken.
    if (g_stopRequested.load()) {
      if (ledger.TakeAll(pipeline)) outcome.status = RunStatus::Stopped;
      return;
    }
    if (!reader.Take(y, h, band, nextBand)) {
      // Damage part-way: the tiles made so far stay, listed; the run ends here.
      if (!ledger.TakeAll(pipeline)) return;
      const std::string reason = source.GetLastError() + " (decoding stopped at row " +
                                 std::to_string(source.GetFailedRow()) + ")";
      Fail(outcome, RunStep::Decode, settings.SrcPath, reason);
      return;
    }
    if (y + h < height) {
      reader.Start(y + h, y + h + tileHeight > height ? height - y - h : tileHeight, nextBand);
    }
    for (uint64_t x = 0; x < width; x += tileWidth) {
      if (g_stopRequested.load()) {
        if (ledger.TakeAll(pipeline)) outcome.status = RunStatus::Stopped;
        return;
      }
      const std::string name = base + "_" + std::to_string(x) + "_" + std::to_string(y) + ".png";
      auto work = std::make_unique<TileWork>();
      work->listSizeBefore = listFile.Size();
      ledger.WriteListLine(name);
      work->path = JoinPath(setFolder, name);
      work->depthChoice = settings.TileColorDepth;
      const uint64_t w = x + tileWidth > width ? width - x : tileWidth;

      Image& tile = work->tile;
      const bool cut =
          tile.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), bpp, 0) != nullptr;
      if (cut) {
        ExtractTile(band, static_cast<uint32_t>(x), 0, tile, static_cast<uint32_t>(w),
                    static_cast<uint32_t>(h));
      }
      if (!cut || !PrepareTileDepth(tile, sourcePalette, paletteBytes / 4, settings.TileColorDepth,
                                    quantizer, paletteBuffer.data())) {
        // The tiles before this one are finished first; then nothing half-made stays behind
        // for this one: its name leaves the list again, and the run ends as failed.
        if (!ledger.TakeAll(pipeline)) return;
        (void)listFile.Truncate(work->listSizeBefore);
        Fail(outcome, RunStep::Tile, work->path, tile.GetLastError());
        return;
      }
      std::copy(paletteBuffer.begin(), paletteBuffer.end(), work->palette.begin());
      pipeline.Submit(std::move(work));
      if (!ledger.TakeFinished(pipeline)) return;
    }
  }
  if (!ledger.TakeAll(pipeline)) return;
  ledger.Summarise();

  // Step 10.
  paletteBuffer = {};
  progress.SetPos(0);
  if (!listFile.Close() && !ledger.ListWriteFailed()) {
    const int error = errno;
    outcome.warnings.push_back("closing the tile list '" + g_tileListPath +
                               "' failed: " + ErrnoText(error));
  }
  band.Destroy();
  nextBand.Destroy();
  source.Close();

  state.step = RunStep::Calibration;
  CopyCalibration(settings, outcome);

  if (settings.MapsInJAR == 1) {
    state.step = RunStep::Jar;
    JarRebuildOutcome jar = RebuildViewerJar(JarInputOfRun(settings), progress, status);
    outcome.jarBuilt = jar.ok;
    if (!jar.ok) Fail(outcome, RunStep::Jar, settings.JARPath, std::move(jar.failure));
    for (std::string& warning : jar.warnings) outcome.warnings.push_back(std::move(warning));
  }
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
  // Refused before anything is touched: the grid needs both sizes of at least 1.
  if (std::optional<std::string> problem =
          TileChoicesProblem(settings.TileWidth, settings.TileHeight, settings.TileColorDepth)) {
    Fail(outcome, RunStep::Settings, {}, std::move(*problem));
    return outcome;
  }

  // Step 1.
  DialogPort* const dialog = settings.dialog;
  EnableButton(dialog, DialogButton::Start, false);
  EnableButton(dialog, DialogButton::Exit, false);
  EnableButton(dialog, DialogButton::Stop, true);
  g_stopRequested.store(false);

  RunState state;
  try {
    CutMap(settings, progress, status, options, state, outcome);
  } catch (const std::bad_alloc&) {
    Fail(outcome, state.step, {}, "out of memory");
  }

  // Step 11: CutMap has released the files and images; the rest is the front end's.
  if (state.waitCursorShown && dialog != nullptr) dialog->RestoreCursor();
  status.SetText("");
  EnableButton(dialog, DialogButton::Stop, false);
  EnableButton(dialog, DialogButton::Start, true);
  EnableButton(dialog, DialogButton::Exit, true);
  return outcome;
}

void TilingRun(const TilingStartBlock& block) {
  try {
    const RunOutcome outcome = RunTiling(block.settings, *block.progress, *block.status);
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
