// Where a calibrated map lies, in WGS 84: its usable points converted from the file's datum
// (and grid) by PROJ.
#pragma once

#include <optional>

#include "geo/geo_area.h"
#include "geo/ozi_map.h"

namespace karvelo {

// The bounds of the usable points of `map` in WGS 84, their positions taken in the geographic
// CRS EPSG:`datumCode`. A point with a latitude and longitude uses them; one with only a grid
// position is converted through its UTM zone, or through the projection setup when the map's
// projection is a transverse Mercator grid; other grids are left out. Nothing when no point
// could be converted.
std::optional<GeoArea> CalibrationArea(const OziMap& map, int datumCode);

}  // namespace karvelo
