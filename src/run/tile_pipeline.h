// Finishes and saves tiles on worker threads while the run's own thread cuts and quantizes the
// next ones, and hands the finished tiles back in the order they came in. With one thread
// every tile is finished at once on the caller's thread: the plain sequential run.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fsutil/replacing_file.h"
#include "imagekit/dib.h"
#include "imagekit/image.h"
#include "imagekit/png_encoder.h"

namespace karvelo {

// One tile between its cutting and its file.
struct TileWork {
  Image tile;        // cut, with the source palette; raised to 24 bits when it is to be lowered
  std::string path;  // where it is saved
  int32_t depthChoice = 0;
  std::array<RgbQuad, 256> palette{};  // the run's palette buffer as the tile's quantizing left it

  // Filled in by the worker.
  bool saved = false;  // converted and written whole under `file`'s temporary name
  std::string error;   // why not
  // The tile's file: it gets its name when the run commits it, in grid order beside its list
  // line; a tile never committed leaves nothing.
  ReplacingFile file;
};

class TilePipeline {
 public:
  // `threads` workers; 0 means one per core, 1 (or a machine that tells no count) the caller's
  // thread alone.
  explicit TilePipeline(unsigned threads);
  // Lets the tiles in flight finish; those not taken are then removed with their works.
  ~TilePipeline();
  TilePipeline(const TilePipeline&) = delete;
  TilePipeline& operator=(const TilePipeline&) = delete;

  // Hands a tile over to be finished and saved.
  void Submit(std::unique_ptr<TileWork> work);
  // The oldest tile handed over, once it is finished; null when none is in flight, or when it
  // is not finished yet and `wait` is false.
  std::unique_ptr<TileWork> TakeOldest(bool wait);
  // True when no more tiles should be handed over before the oldest is taken: bounds the
  // memory of the tiles in flight.
  bool Full() const { return inOrder_.size() >= maxInFlight_; }
  bool Empty() const { return inOrder_.empty(); }
  unsigned Threads() const { return threads_; }

 private:
  struct Slot {
    std::unique_ptr<TileWork> work;
    bool done = false;  // guarded by mutex_
  };
  void WorkerLoop();
  // Each thread that finishes tiles brings its own encoder.
  static void Finish(TileWork& work, PngEncoder& encoder);

  unsigned threads_;
  size_t maxInFlight_;
  std::deque<std::shared_ptr<Slot>> inOrder_;  // the caller's thread only
  PngEncoder callerEncoder_;                   // the caller's thread only, when no worker runs

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable workDone_;
  std::deque<std::shared_ptr<Slot>> queue_;  // guarded by mutex_
  bool closing_ = false;                     // guarded by mutex_
  std::vector<std::thread> workers_;
};

// Workers a run uses when it is told 0: one per core.
unsigned DefaultTileThreads();

}  // namespace karvelo
