// The points of a made calibration: an even grid of pixels over the image, its corners
// included, each with its WGS 84 position; and how far a viewer that interpolates between them
// strays from the exact position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fsutil/error.h"
#include "geo/geo_area.h"
#include "geo/pixel_geo.h"

namespace karvelo {

// A file holds up to 30 points: 5 columns of 6 rows.
inline constexpr size_t kGridColumns = 5;
inline constexpr size_t kGridRows = 6;

struct CalibrationGrid {
  std::vector<uint32_t> xs;   // pixel columns, left to right: 0 .. width - 1
  std::vector<uint32_t> ys;   // pixel rows, top to bottom: 0 .. height - 1
  std::vector<LatLon> nodes;  // row by row, xs.size() per row

  const LatLon& At(size_t column, size_t row) const { return nodes[row * xs.size() + column]; }
};

// Fails (kRefused) when the image is narrower or lower than 2 pixels, or a point lies outside
// what the coordinate system covers.
Result<CalibrationGrid> MakeCalibrationGrid(const PixelGeo& geo, uint32_t width, uint32_t height);

// The largest distance in pixels, over an even grid of `samples` × `samples` positions of the
// image, between a position and where the viewer puts it: latitude and longitude interpolated
// bilinearly within the grid's cell that holds it (extrapolated from the outer cells past the
// last points), turned back into pixels through PROJ. Infinity when a position cannot be turned
// back.
double LargestInterpolationError(const PixelGeo& geo, const CalibrationGrid& grid,
                                 uint32_t width, uint32_t height, uint32_t samples = 64);

}  // namespace karvelo
