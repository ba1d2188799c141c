// DecreaseBpp(8) of 300 x 400 tiles (pixels/s): a flat map-like tile, the grainy scanned map
// tile of bench/map_tile.h, and pure noise. Save of an 8-bit tile of that size as PNG (bytes/s
// of raw pixels).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "imagekit/image.h"
#include "map_tile.h"
#include "tiling/octree_quantizer.h"

namespace karvelo {
namespace {

constexpr uint32_t kWidth = 300;
constexpr uint32_t kHeight = 400;

// Like a scanned topographic map: a few flat areas (paper, water, forest), contour lines and
// text in a handful of ink colours, and light scanner noise on the flat areas.
RgbQuad MapColour(uint32_t x, uint32_t y) {
  static const RgbQuad kAreas[] = {{228, 240, 244, 0}, {230, 200, 150, 0}, {170, 220, 180, 0}};
  static const RgbQuad kInks[] = {{20, 60, 140, 0}, {30, 30, 30, 0}, {200, 90, 40, 0}};
  const uint32_t area = ((x / 70) + (y / 90) * 3 + ((x * y) >> 12)) % 3;
  const uint32_t contour = (x * 7 + y * 5 + (x * x) / 97) % 53;
  if (contour < 2) return kInks[(x + y) / 100 % 3];
  RgbQuad c = kAreas[area];
  const uint32_t noise = (x * 1103515245u + y * 12345u) >> 28;  // 0..15
  c.blue = static_cast<uint8_t>(c.blue - (noise & 3));
  c.green = static_cast<uint8_t>(c.green - ((noise >> 2) & 3));
  return c;
}

void FillMapTile(Image& tile) {
  for (uint32_t row = 0; row < kHeight; ++row) {
    uint8_t* p = tile.GetBits(row);
    for (uint32_t x = 0; x < kWidth; ++x, p += 3) {
      const RgbQuad c = MapColour(x, kHeight - 1 - row);
      p[0] = c.blue;
      p[1] = c.green;
      p[2] = c.red;
    }
  }
}

// Scanner grain: most pixels differ a little from their neighbours.
void FillGrainTile(Image& tile) {
  const std::vector<uint8_t> rows = bench::MapTileRows();
  std::copy(rows.begin(), rows.end(), tile.GetBits(0));
}

// Worst case for the caches: every pixel a fresh colour.
void FillNoiseTile(Image& tile) {
  uint32_t seed = 12345;
  for (uint32_t row = 0; row < kHeight; ++row) {
    uint8_t* p = tile.GetBits(row);
    for (uint32_t i = 0; i < kWidth * 3; ++i) {
      seed = seed * 1664525u + 1013904223u;
      p[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
}

void DecreaseBpp8(benchmark::State& state, void (*fill)(Image&)) {
  Image source;
  if (!source.Create(kWidth, kHeight, 24).ok()) return;
  fill(source);
  OctreeQuantizer quantizer(256, 8);
  quantizer.ProcessImage(source.Pixels());
  std::array<RgbQuad, 256> palette{};
  quantizer.GetColorTable(palette.data());
  Image tile;
  for (auto _ : state) {
    state.PauseTiming();
    if (!tile.Create(kWidth, kHeight, 24).ok()) return;
    std::copy(source.GetBits(0), source.GetBits(0) + source.GetHeader()->sizeImage,
              tile.GetBits(0));
    state.ResumeTiming();
    if (!tile.DecreaseBpp(8, palette.data()).ok()) return;
    benchmark::DoNotOptimize(tile.GetBits(0));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
void BM_DecreaseBpp8(benchmark::State& state) {
  DecreaseBpp8(state, FillMapTile);
}
void BM_DecreaseBpp8Grain(benchmark::State& state) {
  DecreaseBpp8(state, FillGrainTile);
}
void BM_DecreaseBpp8Noise(benchmark::State& state) {
  DecreaseBpp8(state, FillNoiseTile);
}
BENCHMARK(BM_DecreaseBpp8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecreaseBpp8Grain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecreaseBpp8Noise)->Unit(benchmark::kMicrosecond);

void BM_SavePng8(benchmark::State& state) {
  Image tile;
  if (!tile.Create(kWidth, kHeight, 24).ok()) return;
  FillMapTile(tile);
  OctreeQuantizer quantizer(256, 8);
  quantizer.ProcessImage(tile.Pixels());
  std::array<RgbQuad, 256> palette{};
  quantizer.GetColorTable(palette.data());
  if (!tile.DecreaseBpp(8, palette.data()).ok()) return;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("karvelo-depth-bench-" + std::to_string(::getpid()) + ".png"))
                               .string();
  for (auto _ : state) {
    if (const Result<void> saved = tile.Save(path, ImageFormat::kPng); !saved) {
      state.SkipWithError(saved.error().detail.c_str());
    }
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
  std::error_code ignored;
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path, ignored));
  std::filesystem::remove(path, ignored);
}
BENCHMARK(BM_SavePng8)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace karvelo
