// Image::Save as PNG of the 300 × 400 map-like tile (bench/map_tile.h), in pixels/s: at 8 bits
// (lowered onto its own 256-colour octree palette, as a depth-8 run writes it) and at 24 bits.
// The counter file_bytes is the size of the file written. The "Kept" variants hand every Save
// the same PngEncoder, as a tile worker does; the others make a new one for each tile.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "imagekit/image.h"
#include "imagekit/png_encoder.h"
#include "map_tile.h"
#include "tiling/octree_quantizer.h"

namespace karvelo {
namespace {

using bench::kTileHeight;
using bench::kTileWidth;

Image MapTile24() {
  const std::vector<uint8_t> rows = bench::MapTileRows();
  Image tile;
  if (!tile.Create(kTileWidth, kTileHeight, 24).ok()) return tile;
  std::memcpy(tile.GetBits(0), rows.data(), size_t{tile.RowBytes()} * kTileHeight);
  return tile;
}

Image MapTile8() {
  Image tile = MapTile24();
  OctreeQuantizer quantizer(256, 8);
  quantizer.ProcessImage(tile.Pixels());
  std::array<RgbQuad, 256> palette{};
  quantizer.GetColorTable(palette.data());
  if (!tile.DecreaseBpp(8, palette.data()).ok()) tile.Destroy();
  return tile;
}

void SavePng(benchmark::State& state, Image tile, bool keptEncoder = false) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("karvelo-encode-bench-" + std::to_string(::getpid()) + ".png"))
                               .string();
  PngEncoder encoder;
  for (auto _ : state) {
    const Result<void> saved = keptEncoder ? tile.Save(path, ImageFormat::kPng, encoder)
                                           : tile.Save(path, ImageFormat::kPng);
    if (!saved) state.SkipWithError(saved.error().detail.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kTileWidth * kTileHeight);
  std::error_code ignored;
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path, ignored));
  std::filesystem::remove(path, ignored);
}

void BM_SavePng8(benchmark::State& state) {
  SavePng(state, MapTile8());
}
void BM_SavePng24(benchmark::State& state) {
  SavePng(state, MapTile24());
}
void BM_SavePng8Kept(benchmark::State& state) {
  SavePng(state, MapTile8(), true);
}
void BM_SavePng24Kept(benchmark::State& state) {
  SavePng(state, MapTile24(), true);
}
BENCHMARK(BM_SavePng8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SavePng24)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SavePng8Kept)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SavePng24Kept)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace karvelo
