// A TIFF's georeferencing: the GeoTIFF tags and keys read with libgeotiff from the handle the
// TIFF decoder opened.
#pragma once

#include <optional>

#include <tiffio.h>

#include "imagekit/georeference.h"

namespace karvelo {

// Makes libtiff know the GeoTIFF tags, so that they are read with their own types. Must run
// before a TIFF is opened; safe to call from any thread, any number of times.
void KnowGeoTiffTags();

// The georeferencing of the current directory of `tif`; nothing when it has no tie point and
// no transformation matrix. Georeferencing that cannot be used as it is comes back with its
// `problem` set.
std::optional<GeoReference> ReadGeoKeys(TIFF* tif);

}  // namespace karvelo
