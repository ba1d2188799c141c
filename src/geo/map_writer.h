// The text of a calibration file in the 2.2 map format: WGS 84, the image's name, its
// projection, the grid's points in degrees and minutes, the corners, the scale and the image's
// size. Lines end in CR LF; numbers are written with a fixed count of decimals and a point,
// whatever the locale, so the same map gives the same bytes on every system.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geo/calibration_grid.h"
#include "geo/pixel_geo.h"

namespace karvelo {

struct MapFileContent {
  std::string title;      // the map's name (the source's base name)
  std::string imageName;  // the image's file name, as a viewer finds it beside the file
  uint32_t width = 0;
  uint32_t height = 0;
  MapProjection projection;
  CalibrationGrid grid;
  // For kUtm: each node's position on the zone's grid, in the grid's order.
  std::vector<UtmGridPoint> utmGrid;
  double metresPerPixel = 0;
};

std::string MapFileText(const MapFileContent& content);

}  // namespace karvelo
