#include "geo/calibration_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geo/calibration_area.h"
#include "geo/map_datums.h"

namespace karvelo {
namespace {

// A datum name quoted in a text: printable ASCII only, and not too long to read.
std::string Quoted(std::string_view text) {
  constexpr size_t kLongest = 40;
  std::string shown;
  for (const char c : text.substr(0, kLongest)) shown += c >= ' ' && c <= '~' ? c : '?';
  if (text.size() > kLongest) shown += "...";
  return "'" + shown + "'";
}

std::string Pixels(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string SizeText(PixelSize size) {
  return std::to_string(size.width) + " " + std::string(kTimesSign) + " " +
         std::to_string(size.height);
}

// The image size the calibration was made for. IWH names it. Without IWH the moving map
// corners tell it only when they frame the whole image, starting at pixel 0, 0: then the
// farthest corner is the last pixel (width - 1, height - 1). A border drawn inside the image
// (a neat line) says nothing of its size.
std::optional<PixelSize> CalibratedSize(const OziMap& map) {
  if (map.imageSize) return map.imageSize;
  if (map.corners.size() < 2) return std::nullopt;
  PixelPoint low = map.corners.front();
  PixelPoint high = low;
  for (const PixelPoint& corner : map.corners) {
    low = {std::min(low.x, corner.x), std::min(low.y, corner.y)};
    high = {std::max(high.x, corner.x), std::max(high.y, corner.y)};
  }
  if (low.x != 0 || low.y != 0 || high.x < 1 || high.y < 1 || high.x > 1e9 || high.y > 1e9) {
    return std::nullopt;
  }
  return PixelSize{static_cast<int64_t>(std::llround(high.x)) + 1,
                   static_cast<int64_t>(std::llround(high.y)) + 1};
}

// Some tools write the corners at the width and height themselves rather than at the last
// pixel: a size one larger than the source's is taken as a match when it comes from corners.
bool SizeMatches(const OziMap& map, PixelSize made, PixelSize source) {
  if (map.imageSize) return made.width == source.width && made.height == source.height;
  return (made.width == source.width || made.width - 1 == source.width) &&
         (made.height == source.height || made.height - 1 == source.height);
}

std::optional<std::string> SizeProblem(const OziMap& map, PixelSize source) {
  const std::optional<PixelSize> made = CalibratedSize(map);
  if (!made || SizeMatches(map, *made, source)) return std::nullopt;
  return "was made for an image of " + SizeText(*made) + " pixels; the source has " +
         SizeText(source);
}

// Usable points off the image; a point on its right or bottom edge is still on it.
std::optional<std::string> PointsOutside(const OziMap& map, PixelSize source) {
  std::vector<std::string> outside;
  for (const CalibrationPoint& point : map.points) {
    if (!point.Usable()) continue;
    if (*point.x >= 0 && *point.y >= 0 && *point.x <= static_cast<double>(source.width) &&
        *point.y <= static_cast<double>(source.height)) {
      continue;
    }
    outside.push_back(std::to_string(point.number) + " (" + Pixels(*point.x) + ", " +
                      Pixels(*point.y) + ")");
  }
  if (outside.empty()) return std::nullopt;
  std::string text = outside.size() == 1 ? "has a point outside the source's "
                                         : "has points outside the source's ";
  text += SizeText(source) + " pixels: ";
  for (size_t i = 0; i < outside.size(); ++i) text += (i ? ", " : "") + outside[i];
  return text;
}

std::optional<std::string> TooFewPoints(const OziMap& map) {
  const auto usable = std::count_if(map.points.begin(), map.points.end(),
                                    [](const CalibrationPoint& p) { return p.Usable(); });
  if (usable >= 2) return std::nullopt;
  return (usable == 0 ? std::string("has no usable point") : std::string("has 1 usable point")) +
         "; at least 2 are needed to place the map";
}

// The checks of a file that parsed, each text without the file's name.
std::vector<std::string> MapProblems(const OziMap& map, PixelSize source) {
  std::vector<std::string> problems;
  const std::optional<std::string> size = SizeProblem(map, source);
  if (size) problems.push_back(*size);
  // Against another image the points are off it as a matter of course: the size says it.
  if (!size) {
    if (auto outside = PointsOutside(map, source)) problems.push_back(*outside);
  }
  if (auto few = TooFewPoints(map)) problems.push_back(*few);
  if (map.datum.empty()) problems.push_back("names no datum");
  if (map.projection.empty()) problems.push_back("names no projection");
  return problems;
}

}  // namespace

bool HasMapExtension(std::string_view fileName) {
  if (fileName.size() < 4) return false;
  const std::string_view tail = fileName.substr(fileName.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'a' &&
         (tail[3] | 0x20) == 'p';
}

CalibrationReview ReviewCalibration(std::string_view fileName, std::string_view bytes,
                                    PixelSize source) {
  CalibrationReview review;
  if (!HasMapExtension(fileName) && !ClaimsOziMap(bytes)) return review;
  const std::string named = "calibration '" + std::string(fileName) + "' ";
  const Result<OziMap> parsed = ParseOziMap(bytes);
  if (!parsed) {
    review.warnings.push_back(named + "is not an OziExplorer map file (" + parsed.error().detail +
                              "); it is copied as it is");
    return review;
  }
  const OziMap& map = *parsed;
  for (const std::string& problem : MapProblems(map, source)) {
    review.warnings.push_back(named + problem);
  }
  if (map.datum.empty()) return review;
  const std::optional<int> datumCode = DatumCrsCode(map.datum);
  if (!datumCode) {
    review.warnings.push_back(named + "names an unknown datum " + Quoted(map.datum) +
                              "; the map's area is left out");
    return review;
  }
  review.area = CalibrationArea(map, *datumCode);
  return review;
}

}  // namespace karvelo
