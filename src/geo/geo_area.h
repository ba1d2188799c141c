// Where a map lies on the earth: the bounds of its calibration's points in WGS 84 degrees, and
// the one line that names them for a user ("N 61.31°–61.52°, E 7.43°–7.92°").
#pragma once

#include <optional>
#include <span>
#include <string>

namespace karvelo {

// WGS 84 degrees: latitude north positive, longitude east positive.
struct LatLon {
  double lat = 0;
  double lon = 0;
};

struct GeoArea {
  double south = 0;
  double north = 0;
  double west = 0;
  double east = 0;
};

// The bounds of `points`; nothing when there are none or one is not a finite position on the
// earth.
std::optional<GeoArea> AreaOf(std::span<const LatLon> points);

// "N 61.31°–61.52°, E 7.43°–7.92°"; a range across the equator or the prime meridian names
// both sides ("S 0.50°–N 1.20°"). Without `unicode` (a terminal that cannot show it) the
// same in ASCII: "N 61.31deg-61.52deg, E 7.43deg-7.92deg".
std::string AreaText(const GeoArea& area, bool unicode = true);

}  // namespace karvelo
