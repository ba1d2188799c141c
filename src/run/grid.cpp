#include "run/grid.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "fsutil/error.h"
#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/folders.h"
#include "fsutil/path_parts.h"
#include "imagekit/image.h"
#include "run/tile_pipeline.h"
#include "tiling/octree_quantizer.h"
#include "tiling/tile_choices.h"
#include "tiling/tile_convert.h"

namespace karvelo {
namespace {

constexpr const char* kCuttingMapText = "Cutting map";
constexpr int32_t kColourBits = 8;
constexpr size_t kPaletteEntries = 256;
// The JAR step counts its tiles in 32 bits; tiles past that are left out of the JAR.
constexpr size_t kMostJarTiles = static_cast<size_t>(std::numeric_limits<int32_t>::max());

// Whether the tile's bitmap was made, with the error when not.
Result<void> Created(Result<uint8_t*> made) {
  if (!made) return std::move(made).error();
  return Ok();
}

// The grid's bookkeeping on the run's thread: each finished tile in grid order gets its name
// and goes into the list file, the outcome's tile paths and the progress count. A tile that
// could not be finished or saved ends the run there: the list names exactly the tiles before
// it, and the tiles after it that were already in flight never get their names.
class GridLedger {
 public:
  GridLedger(RunContext& run, ListFile& listFile, int64_t total)
      : run_(run), listFile_(listFile), total_(total) {}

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
      run_.Fail(RunStep::Tile, work.path, work.error);
      return false;
    }
    // Named right before its line is written, on this one thread: a run killed at any point
    // leaves every named tile of its own listed, but for the one between these two calls.
    // An earlier run's file of this name (never in this run's list) goes first: renaming over
    // a file makes some file systems (ext4) write the new file out within the rename, and a
    // kill that arrives meanwhile takes effect as the rename returns, before the line.
    DeleteFileAt(work.path);
    if (Result<void> committed = work.file.Commit(); !committed) {
      run_.Fail(RunStep::Tile, work.path, "Save: " + committed.error().detail);
      return false;
    }
    if (!listFile_.WriteLine(FileNamePart(work.path))) {
      const int error = errno;
      DeleteFileAt(work.path);  // a tile of this run on disk is a tile in the list
      run_.Fail(RunStep::ListFile, run_.outcome.listPath, ErrnoText(error));
      return false;
    }
    ++run_.outcome.tilesWritten;
    std::vector<std::string>& paths = run_.outcome.tilePaths;
    if (paths.size() < kMostJarTiles) {
      paths.push_back(work.path);
    } else if (!jarTableFull_) {
      jarTableFull_ = true;
      run_.Warn("the list of tiles for the JAR is full from '" + work.path + "' on");
    }
    run_.events.Progress(run_.outcome.tilesWritten, total_);
    return true;
  }

  // The tiles in flight are finished and dropped: their files are removed unnamed.
  void Abandon(TilePipeline& pipeline) {
    while (pipeline.TakeOldest(true)) {
    }
  }

  RunContext& run_;
  ListFile& listFile_;
  const int64_t total_;
  bool jarTableFull_ = false;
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

// The source as the grid cuts it: size, depth and the colour table of a palette source.
struct SourceShape {
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t bpp = 0;
  const RgbQuad* palette = nullptr;
  uint32_t paletteEntries = 0;
};

SourceShape ShapeOf(const BandSource& source) {
  SourceShape shape{source.GetWidth(), source.GetHeight(), source.BitsPerPixel()};
  if (shape.bpp <= 8) {
    shape.palette = source.GetPalette();
    shape.paletteEntries = source.GetPaletteSize() / 4;
  }
  return shape;
}

// One grid's cutting: the run's thread cuts each tile and feeds the quantizer in grid order;
// the pipeline lowers and saves the tiles on other threads with a copy of the palette as it
// was for that tile, and hands them back in grid order to the ledger. Meanwhile the next band
// is decoded.
class GridCutter {
 public:
  GridCutter(RunContext& run, BandSource& source, ListFile& listFile)
      : run_(run),
        source_(source),
        shape_(ShapeOf(source)),
        tileWidth_(static_cast<uint64_t>(run.job.tileWidth)),
        tileHeight_(static_cast<uint64_t>(run.job.tileHeight)),
        columns_((shape_.width + tileWidth_ - 1) / tileWidth_),
        rows_((shape_.height + tileHeight_ - 1) / tileHeight_),
        ledger_(run, listFile, static_cast<int64_t>(columns_ * rows_)),
        quantizer_(FindDepthChoice(run.job.colourDepth)->quantizerColours, kColourBits),
        pipeline_(run.options.threads),
        reader_(source, pipeline_.Threads() > 1) {}

  void Cut() {
    run_.outcome.columns = static_cast<int64_t>(columns_);
    run_.outcome.rows = static_cast<int64_t>(rows_);
    run_.events.Status(kCuttingMapText);
    run_.events.Progress(0, run_.outcome.columns * run_.outcome.rows);
    for (uint64_t y = 0; y < shape_.height; y += tileHeight_) {
      if (!CutRow(y)) return;
    }
    ledger_.TakeAll(pipeline_);
  }

 private:
  // True when the stop flag is set; the tiles in flight are recorded first.
  bool Stopped() {
    if (!run_.stop.Requested()) return false;
    if (ledger_.TakeAll(pipeline_)) run_.outcome.status = RunStatus::Stopped;
    return true;
  }

  // The tiles of the row at `y`; false when the grid ends there.
  bool CutRow(uint64_t y) {
    const uint64_t h = std::min(tileHeight_, shape_.height - y);
    // The stop check of the row's first tile, made before its band is taken.
    if (Stopped()) return false;
    if (Result<void> taken = reader_.Take(y, h, band_, nextBand_); !taken) {
      if (source_.Stopped()) {
        Stopped();
        return false;
      }
      // Damage part-way: the tiles made so far stay, listed; the run ends here.
      if (!ledger_.TakeAll(pipeline_)) return false;
      run_.Fail(RunStep::Decode, run_.job.source,
                taken.error().detail + " (decoding stopped at row " +
                    std::to_string(source_.GetFailedRow()) + ")");
      return false;
    }
    if (y + h < shape_.height) {
      reader_.Start(y + h, std::min(tileHeight_, shape_.height - y - h), nextBand_);
    }
    for (uint64_t x = 0; x < shape_.width; x += tileWidth_) {
      if (Stopped() || !CutTile(x, y, h)) return false;
    }
    return true;
  }

  bool CutTile(uint64_t x, uint64_t y, uint64_t h) {
    auto work = std::make_unique<TileWork>();
    work->path = JoinPath(run_.plan.setFolder, run_.plan.TileName(x, y));
    work->depthChoice = run_.job.colourDepth;
    const uint64_t w = std::min(tileWidth_, shape_.width - x);
    Image& tile = work->tile;
    Result<void> cut = Created(
        tile.Create(static_cast<uint32_t>(w), static_cast<uint32_t>(h), shape_.bpp));
    if (cut) {
      ExtractTile(band_, static_cast<uint32_t>(x), 0, tile, static_cast<uint32_t>(w),
                  static_cast<uint32_t>(h));
      cut = PrepareTileDepth(tile, shape_.palette, shape_.paletteEntries, run_.job.colourDepth,
                             quantizer_, paletteBuffer_.data());
    }
    if (!cut) {
      // The tiles before this one are finished first; nothing is written for this one.
      if (!ledger_.TakeAll(pipeline_)) return false;
      run_.Fail(RunStep::Tile, work->path, cut.error().detail);
      return false;
    }
    std::copy(paletteBuffer_.begin(), paletteBuffer_.end(), work->palette.begin());
    pipeline_.Submit(std::move(work));
    return ledger_.TakeFinished(pipeline_);
  }

  RunContext& run_;
  BandSource& source_;
  const SourceShape shape_;
  const uint64_t tileWidth_;
  const uint64_t tileHeight_;
  const uint64_t columns_;
  const uint64_t rows_;
  GridLedger ledger_;
  OctreeQuantizer quantizer_;
  // The palette buffer starts zero-filled so that tiles never carry stray bytes.
  std::vector<RgbQuad> paletteBuffer_ = std::vector<RgbQuad>(kPaletteEntries);
  TilePipeline pipeline_;
  Image band_;
  Image nextBand_;
  // Declared after what it uses, so that leaving early waits for it first.
  BandReader reader_;
};

}  // namespace

void CutGrid(RunContext& run, BandSource& source, ListFile& listFile) {
  run.Enter(RunStep::Tile);
  GridCutter(run, source, listFile).Cut();
}

}  // namespace karvelo
