// ProcessImage on a 300 × 400 24-bit map-like tile (bench/map_tile.h). Reported in pixels/s.
#include <benchmark/benchmark.h>

#include <vector>

#include "map_tile.h"
#include "tiling/octree_quantizer.h"

namespace {

using karvelo::OctreeQuantizer;
using karvelo::bench::kTileHeight;
using karvelo::bench::kTileWidth;

karvelo::PixelView Tile() {
  static const std::vector<uint8_t> rows = karvelo::bench::MapTileRows();
  return karvelo::bench::MapTileView(rows);
}

// One quantizer for the whole run, as the tiling run keeps it: every tile after the first.
void BM_ProcessImageCumulative(benchmark::State& state) {
  OctreeQuantizer quantizer(static_cast<uint32_t>(state.range(0)), 8);
  quantizer.ProcessImage(Tile());
  for (auto _ : state) benchmark::DoNotOptimize(quantizer.ProcessImage(Tile()));
  state.SetItemsProcessed(state.iterations() * kTileWidth * kTileHeight);
}
BENCHMARK(BM_ProcessImageCumulative)->Arg(256)->Arg(64)->Arg(16);

// A new quantizer per tile: the first tile of a run, tree building included.
void BM_ProcessImageFresh(benchmark::State& state) {
  for (auto _ : state) {
    OctreeQuantizer quantizer(static_cast<uint32_t>(state.range(0)), 8);
    benchmark::DoNotOptimize(quantizer.ProcessImage(Tile()));
  }
  state.SetItemsProcessed(state.iterations() * kTileWidth * kTileHeight);
}
BENCHMARK(BM_ProcessImageFresh)->Arg(256)->Arg(16);

}  // namespace
