/*
 * Puts each tile in a slot shared by two queues: one in order of submission, used only by the
 * caller, and one guarded by the mutex, from which workers take tiles. Workers may finish out of
 * order, but TakeOldest looks only at the front of the caller's queue, so tiles come back as
 * submitted. The done flag, set and read under the mutex, hands a tile back to the caller.
 */
#include "run/tile_pipeline.h"

#include <exception>
#include <new>

#include "tiling/tile_convert.h"

namespace karvelo {

unsigned DefaultTileThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

TilePipeline::TilePipeline(unsigned threads)
    : threads_(threads == 0 ? DefaultTileThreads() : threads),
      // Two tiles per worker keep every worker busy while the next tile is cut.
      maxInFlight_(threads_ <= 1 ? 1 : 2 * size_t{threads_}) {
  if (threads_ <= 1) return;
  workers_.reserve(threads_);
  try {
    for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  } catch (...) {
    // Fewer workers than asked still finish every tile; none at all means the caller's thread.
    if (workers_.empty()) {
      // Submit then finds no workers and finishes tiles itself, so a limit of one is enough.
      threads_ = 1;
      maxInFlight_ = 1;
    }
  }
}

TilePipeline::~TilePipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  workReady_.notify_all();
  // The workers use the mutex, conditions and queue, so they must end before those members are
  // destroyed.
  for (std::thread& worker : workers_) worker.join();
}

// Turns every exception into error text, because one escaping a worker thread would terminate the
// program.
void TilePipeline::Finish(TileWork& work, PngEncoder& encoder) {
  try {
    Result<void> done = FinishTileDepth(work.tile, work.depthChoice, work.palette.data());
    if (done) done = work.tile.Save(work.path, ImageFormat::kPng, encoder, work.file);
    work.saved = done.ok();
    if (!done) work.error = done.error().detail;
  } catch (const std::bad_alloc&) {
    work.error = "out of memory";
  } catch (const std::exception& error) {
    work.error = std::string("unexpected error: ") + error.what();
  } catch (...) {
    work.error = "unexpected error";
  }
  work.tile.Destroy();
}

void TilePipeline::Submit(std::unique_ptr<TileWork> work) {
  auto slot = std::make_shared<Slot>();
  slot->work = std::move(work);
  inOrder_.push_back(slot);
  if (workers_.empty()) {
    Finish(*slot->work, callerEncoder_);
    slot->done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(slot));
  }
  workReady_.notify_one();
}

std::unique_ptr<TileWork> TilePipeline::TakeOldest(bool wait) {
  if (inOrder_.empty()) return nullptr;
  Slot& oldest = *inOrder_.front();
  if (!workers_.empty()) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) {
      workDone_.wait(lock, [&] { return oldest.done; });
    } else if (!oldest.done) {
      return nullptr;
    }
  }
  // Needs no lock: once done is set, the worker no longer touches the work. The move comes before
  // the pop, which may destroy the slot.
  std::unique_ptr<TileWork> work = std::move(oldest.work);
  inOrder_.pop_front();
  return work;
}

void TilePipeline::WorkerLoop() {
  PngEncoder encoder;
  for (;;) {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workReady_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      // Closing still finishes what was handed over: those tiles are named in the list.
      if (queue_.empty()) return;
      slot = std::move(queue_.front());
      queue_.pop_front();
    }
    Finish(*slot->work, encoder);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex so that a caller between its check and its sleep cannot miss the
      // notification.
      slot->done = true;
    }
    workDone_.notify_all();
  }
}

}  // namespace karvelo
