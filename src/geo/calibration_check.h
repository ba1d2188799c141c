// The checks a run makes on the calibration file it was given, before it cuts: is it a .map
// file, was it made for an image of the source's size, are its points inside the image, does
// it have enough of them, a datum and a projection; and where the map lies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geo/geo_area.h"
#include "geo/ozi_map.h"

namespace karvelo {

// The multiplication sign of the texts ("6000 × 4000"); a front end that cannot show it
// replaces it.
inline constexpr std::string_view kTimesSign = "\u00d7";

struct CalibrationReview {
  // One text per problem, each naming the file: "calibration 'north.map' names no datum".
  std::vector<std::string> warnings;
  // Where the map lies, in WGS 84; nothing when the file does not say or its datum is unknown.
  std::optional<GeoArea> area;
};

// True for a name ending in ".map", in any case.
bool HasMapExtension(std::string_view fileName);

// Reviews the calibration file called `fileName` (its name, not its path, for the texts) with
// the content `bytes`, for a source of `source` pixels. A file is read as a .map file when
// its name ends in ".map" or its first line says it is one; one that then does not parse gets
// a note, and any other file (a .gmi) is not looked at.
CalibrationReview ReviewCalibration(std::string_view fileName, std::string_view bytes,
                                    PixelSize source);

}  // namespace karvelo
