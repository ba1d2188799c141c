// Where a source's pixels lie in its own coordinate system, as the file itself says (a
// GeoTIFF's keys): what the geo layer turns into a calibration.
#pragma once

#include <string>

namespace karvelo {

// Pixel position (x, y), (0, 0) being the top-left corner of the top-left pixel and (0.5, 0.5)
// its centre, to model position (the source's coordinate system):
//   X = a·x + b·y + c,  Y = d·x + e·y + f.
struct PixelToModel {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 0;
  double e = 1;
  double f = 0;
};

struct GeoReference {
  PixelToModel transform;
  // The coordinate system as text PROJ accepts ("EPSG:32632", a PROJ string); empty when the
  // file names none.
  std::string crs;
  // Why the file's georeferencing cannot be used as it is (tie points without a pixel scale,
  // keys that name no coordinate system PROJ knows); empty when it can.
  std::string problem;
};

}  // namespace karvelo
