// Where a source says it lies: its own georeferencing (a GeoTIFF's keys), else a world file
// beside it, with the coordinate system the user names or a .prj file beside it gives.
#pragma once

#include <optional>
#include <string>

#include "fsutil/error.h"
#include "imagekit/georeference.h"

namespace karvelo {

struct SourceGeoreference {
  GeoReference geo;
  std::string from;  // the file it was read from: the source, or its world file
};

// The source's own georeference `own` when there is one, else its world file's. The
// coordinate system of a world file, and of a GeoTIFF whose keys name none, is `crsChoice`
// when given ("EPSG:<code>", or the path of a file holding WKT), else the WKT of the .prj file
// beside the source. Nothing when the source has neither; fails with the file named when a
// world file, a .prj or the CRS file cannot be read or parsed.
Result<std::optional<SourceGeoreference>> FindSourceGeoreference(
    const std::string& source, const std::optional<GeoReference>& own,
    const std::string& crsChoice);

}  // namespace karvelo
