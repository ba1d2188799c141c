#include "geo/geo_area.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace karvelo {
namespace {

struct Signs {
  std::string_view degree;
  std::string_view dash;
};

std::string Degrees(double value, std::string_view degree) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", std::fabs(value));
  // -0.001 prints as 0.00: no sign is shown, the hemisphere letter says it.
  return std::string(text) + std::string(degree);
}

// "N 61.31°–61.52°" or "S 0.50°–N 1.20°": `low` and `high` with their hemisphere letters.
std::string Range(double low, double high, char negative, char positive, Signs signs) {
  const char lowSide = low < 0 ? negative : positive;
  const char highSide = high < 0 ? negative : positive;
  // Appended piece by piece: GCC 12's -Wrestrict misreads `" " + std::string` (a false alarm).
  std::string text(1, lowSide);
  text += ' ';
  text += Degrees(low, signs.degree);
  text += signs.dash;
  if (highSide != lowSide) {
    text += highSide;
    text += ' ';
  }
  text += Degrees(high, signs.degree);
  return text;
}

}  // namespace

std::optional<GeoArea> AreaOf(std::span<const LatLon> points) {
  if (points.empty()) return std::nullopt;
  GeoArea area{points[0].lat, points[0].lat, points[0].lon, points[0].lon};
  for (const LatLon& point : points) {
    if (!std::isfinite(point.lat) || !std::isfinite(point.lon) || std::fabs(point.lat) > 90 ||
        std::fabs(point.lon) > 180) {
      return std::nullopt;
    }
    area.south = std::min(area.south, point.lat);
    area.north = std::max(area.north, point.lat);
    area.west = std::min(area.west, point.lon);
    area.east = std::max(area.east, point.lon);
  }
  return area;
}

std::string AreaText(const GeoArea& area, bool unicode) {
  const Signs signs = unicode ? Signs{"\u00b0", "\u2013"} : Signs{"deg", "-"};
  return Range(area.south, area.north, 'S', 'N', signs) + ", " +
         Range(area.west, area.east, 'W', 'E', signs);
}

}  // namespace karvelo
