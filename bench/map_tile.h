// A 300 × 400 24-bit tile drawn like a scanned topographic map: paper with grain, a lake,
// forest tints, contour lines, a road and dark lettering. The same bytes on every run; shared
// by the micro-benchmarks so that their figures describe one kind of tile.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagekit/dib.h"
#include "imagekit/image.h"

namespace karvelo::bench {

inline constexpr int kTileWidth = 300;
inline constexpr int kTileHeight = 400;

struct Rgb {
  int r, g, b;
};

inline uint32_t NextRandom(uint32_t& state) {  // xorshift32
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

inline Rgb MapPixel(int x, int y, uint32_t& seed) {
  const double fx = x, fy = y;
  Rgb c{245, 240, 225};  // paper
  const double height = 40 * std::sin(fx / 47.0) + 30 * std::cos(fy / 61.0) + fx * 0.15 + fy * 0.1;
  if (std::sin(fx / 23.0) * std::cos(fy / 31.0) > 0.35) c = {205, 230, 185};  // forest
  const double lake = std::hypot(fx - 80, (fy - 300) * 0.8);
  if (lake < 60) {
    c = {170, 210, 235};  // water
  } else if (lake < 62) {
    c = {60, 120, 200};  // shore line
  } else if (std::fmod(height + 1000, 10.0) < 1.0) {
    c = (std::fmod(height + 1000, 50.0) < 1.0) ? Rgb{150, 90, 40} : Rgb{190, 130, 70};  // contours
  }
  if (std::abs(fy - (120 + 0.4 * fx + 15 * std::sin(fx / 19.0))) < 2.5) c = {230, 60, 40};  // road
  // Lettering: blocks of short strokes.
  if (y >= 40 && y < 52 && x >= 150 && x < 270 && ((x / 3 + y / 4) % 5 == 0 || y % 12 == 0)) {
    c = {30, 30, 35};
  }
  // Scanner grain on every pixel, stronger on a tenth of them.
  const uint32_t r = NextRandom(seed);
  const int grain =
      static_cast<int>(r % 5) - 2 + ((r >> 8) % 10 == 0 ? static_cast<int>((r >> 12) % 17) - 8 : 0);
  auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  return {clamp(c.r + grain), clamp(c.g + grain), clamp(c.b + grain)};
}

// The tile's rows as a bottom-up 24-bit bitmap holds them (MapTileView describes them), as the
// quantizer reads them.
inline std::vector<uint8_t> MapTileRows() {
  const size_t rowSize = EffWidth(24, kTileWidth);
  std::vector<uint8_t> dib(rowSize * kTileHeight, 0);
  uint32_t seed = 0x2545F491;
  for (int y = 0; y < kTileHeight; ++y) {
    uint8_t* row = dib.data() + rowSize * (kTileHeight - 1 - y);  // bottom-up
    for (int x = 0; x < kTileWidth; ++x) {
      const Rgb c = MapPixel(x, y, seed);
      row[3 * x] = static_cast<uint8_t>(c.b);
      row[3 * x + 1] = static_cast<uint8_t>(c.g);
      row[3 * x + 2] = static_cast<uint8_t>(c.r);
    }
  }
  return dib;
}

// The view of MapTileRows' rows.
inline PixelView MapTileView(const std::vector<uint8_t>& rows) {
  return PixelView{kTileWidth, kTileHeight, 24, EffWidth(24, kTileWidth), rows, {}};
}

}  // namespace karvelo::bench
