// A calibration file made from a source's georeferencing, for images a viewer can show
// north-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fsutil/error.h"
#include "geo/geo_area.h"
#include "imagekit/georeference.h"

namespace karvelo {

struct MadeCalibration {
  std::string text;            // the file's bytes (map_writer.h)
  std::vector<LatLon> points;  // the positions of its points
};

// The calibration of an image of `width` × `height` pixels named `imageName`, titled `title`.
// Fails (kRefused) with the reason when the georeferencing cannot become one: a problem the
// file reader found, no or an unknown coordinate system, an image turned or sheared by more
// than a pixel (below), a point outside what the coordinate system covers, or a name that
// holds a line break.
Result<MadeCalibration> MakeMapCalibration(const GeoReference& geo, uint32_t width,
                                        uint32_t height, const std::string& imageName,
                                        const std::string& title);

}  // namespace karvelo
