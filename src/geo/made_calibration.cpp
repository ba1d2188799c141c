#include "geo/made_calibration.h"

#include <cmath>

#include "geo/calibration_grid.h"
#include "geo/map_writer.h"
#include "geo/pixel_geo.h"

namespace karvelo {
namespace {

Error Refused(std::string detail) {
  return MakeError(ErrorCode::kRefused, {}, std::move(detail));
}

// Viewers of these files draw the image north-up and place it by its corners: the image's x
// axis must run east and its y axis south in the source's coordinates, and whatever turn or
// shear there is must move no corner by more than a pixel against the image's own axes. A
// turned image would be drawn off by that much at its far edges.
bool NorthUp(const PixelToModel& t, uint32_t width, uint32_t height) {
  if (!(t.a > 0) || !(t.e < 0)) return false;
  return std::fabs(t.b) * height <= t.a && std::fabs(t.d) * width <= -t.e;
}

// Metres per pixel across the middle of the image.
double MetresPerPixel(const PixelGeo& geo, uint32_t width, uint32_t height) {
  const double middle = height / 2.0;
  const std::optional<LatLon> left = geo.LatLonOf({0, middle});
  const std::optional<LatLon> right = geo.LatLonOf({double(width), middle});
  if (!left || !right) return 0;
  return geo.Distance(*left, *right) / width;
}

}  // namespace

Result<MadeCalibration> MakeMapCalibration(const GeoReference& geo, uint32_t width,
                                        uint32_t height, const std::string& imageName,
                                        const std::string& title) {
  if (!geo.problem.empty()) return Refused(geo.problem);
  if (imageName.find_first_of("\r\n") != std::string::npos) {
    return Refused("the source's file name holds a line break");
  }
  if (!NorthUp(geo.transform, width, height)) {
    return Refused("the source is turned or sheared against north; a calibration file holds "
                   "north-up images only");
  }
  Result<PixelGeo> pixelGeo = PixelGeo::Make(geo);
  if (!pixelGeo) return std::move(pixelGeo).error();
  Result<CalibrationGrid> grid = MakeCalibrationGrid(*pixelGeo, width, height);
  if (!grid) return std::move(grid).error();
  MapFileContent content{title,         imageName, width, height, pixelGeo->Projection(),
                         std::move(*grid), {},     MetresPerPixel(*pixelGeo, width, height)};
  for (const LatLon& node : content.grid.nodes) {
    if (std::optional<UtmGridPoint> point = pixelGeo->UtmGridOf(node)) {
      content.utmGrid.push_back(*point);
    }
  }
  MadeCalibration made{MapFileText(content), content.grid.nodes};
  return made;
}

}  // namespace karvelo
