// Fuzzes the .map calibration reader. Any input either fails with a reason or gives a map whose
// lists stay within their bounds and whose positions and sizes are ones on the earth and in an
// image; a file that says it is a .map and parses was sniffed as one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "geo/ozi_map.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const karvelo::Result<karvelo::OziMap> map = karvelo::ParseOziMap(text);
  if (!map) {
    Require(!map.error().detail.empty());
    return 0;
  }
  Require(karvelo::ClaimsOziMap(text));
  Require(map->points.size() <= 100 && map->corners.size() <= 100 &&
          map->cornerPositions.size() <= 100);
  for (const karvelo::CalibrationPoint& point : map->points) {
    Require(!point.x || std::isfinite(*point.x));
    Require(!point.y || std::isfinite(*point.y));
    if (point.position) {
      Require(std::fabs(point.position->lat) <= 90 && std::fabs(point.position->lon) <= 180);
    }
    if (point.grid) Require(point.grid->zone >= 0 && point.grid->zone <= 60);
  }
  if (map->imageSize) Require(map->imageSize->width >= 1 && map->imageSize->height >= 1);
  return 0;
}
