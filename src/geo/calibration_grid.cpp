/*
 * Places calibration nodes on whole pixels, takes their positions from PixelGeo, and measures how
 * far interpolation between them strays. The measurement relies on the grid having at least two
 * strictly increasing columns and rows, which MakeCalibrationGrid ensures by refusing smaller
 * images.
 */
#include "geo/calibration_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace karvelo {
namespace {

// `count` positions from 0 to `size` - 1, evenly spread and rounded to whole pixels.
std::vector<uint32_t> EvenPositions(uint32_t size, size_t count) {
  // No more positions than pixels, so rounding never yields the same one twice and CellOf never
  // divides by zero.
  count = std::min<size_t>(count, size);
  std::vector<uint32_t> positions;
  for (size_t i = 0; i < count; ++i) {
    // The first factor is a double, so the product cannot wrap in 32 bits. A size of 101 with 5
    // positions gives 0, 25, 50, 75, 100.
    const double at = static_cast<double>(i) * (size - 1) / static_cast<double>(count - 1);
    positions.push_back(static_cast<uint32_t>(std::lround(at)));
  }
  return positions;
}

// The cell of `positions` whose span holds `at` (the outer cells beyond the ends), and where
// `at` lies across it, 0 at its start and 1 at its end.
std::pair<size_t, double> CellOf(const std::vector<uint32_t>& positions, double at) {
  // Stops at the last cell, so cell + 1 stays a valid index. With 0, 25, 50, 75, 100, a value of
  // 30 gives cell 1 at 0.2, and 101 gives cell 3 at 1.04.
  size_t cell = 0;
  while (cell + 2 < positions.size() && at > positions[cell + 1]) ++cell;
  const double start = positions[cell];
  return {cell, (at - start) / (positions[cell + 1] - start)};
}

double Mix(double a, double b, double t) {
  return a + (b - a) * t;
}

// Where a viewer that interpolates within the grid's cells puts pixel (x, y).
LatLon Interpolated(const CalibrationGrid& grid, double x, double y) {
  const auto [column, tx] = CellOf(grid.xs, x);
  const auto [row, ty] = CellOf(grid.ys, y);
  const LatLon& topLeft = grid.At(column, row);
  const LatLon& topRight = grid.At(column + 1, row);
  const LatLon& bottomLeft = grid.At(column, row + 1);
  const LatLon& bottomRight = grid.At(column + 1, row + 1);
  // Blends along the top and bottom edges by tx, then between those two results by ty.
  return {Mix(Mix(topLeft.lat, topRight.lat, tx), Mix(bottomLeft.lat, bottomRight.lat, tx), ty),
          Mix(Mix(topLeft.lon, topRight.lon, tx), Mix(bottomLeft.lon, bottomRight.lon, tx), ty)};
}

}  // namespace

Result<CalibrationGrid> MakeCalibrationGrid(const PixelGeo& geo, uint32_t width, uint32_t height) {
  if (width < 2 || height < 2) {
    return MakeError(ErrorCode::kRefused, {},
                     "an image of fewer than 2 pixels across or down holds no calibration");
  }
  CalibrationGrid grid{EvenPositions(width, kGridColumns), EvenPositions(height, kGridRows), {}};
  // Rows form the outer loop because At() indexes the nodes row by row.
  for (uint32_t y : grid.ys) {
    for (uint32_t x : grid.xs) {
      const std::optional<LatLon> position = geo.LatLonOf({double(x), double(y)});
      if (!position) {
        return MakeError(ErrorCode::kRefused, {},
                         "pixel " + std::to_string(x) + "," + std::to_string(y) +
                             " lies outside what the coordinate system covers");
      }
      grid.nodes.push_back(*position);
    }
  }
  return grid;
}

double LargestInterpolationError(const PixelGeo& geo, const CalibrationGrid& grid,
                                 uint32_t width, uint32_t height, uint32_t samples) {
  double largest = 0;
  // At least two samples, or the divisions by samples - 1 would divide by zero.
  samples = std::max<uint32_t>(samples, 2);
  for (uint32_t j = 0; j < samples; ++j) {
    // Reaches height itself, one past the last node row, so the extrapolated edge is measured too.
    const double y = static_cast<double>(j) * height / (samples - 1);
    for (uint32_t i = 0; i < samples; ++i) {
      const double x = static_cast<double>(i) * width / (samples - 1);
      const std::optional<PixelPoint> back = geo.PixelOf(Interpolated(grid, x, y));
      if (!back) return std::numeric_limits<double>::infinity();
      largest = std::max(largest, std::hypot(back->x - x, back->y - y));
    }
  }
  return largest;
}

}  // namespace karvelo
