// The subset read: a transformation matrix (its 2-D affine part), or one tie point with a pixel
// scale; PixelIsPoint shifts by half a pixel so that every file lands on the PixelIsArea
// convention of georeference.h. The coordinate system is the EPSG code of the projected or
// geographic CRS key, else libgeotiff's PROJ string of the keys. Several tie points without a
// scale (ground control points) are not a transform: they come back as a problem.
#include "imagekit/decoders/geotiff_keys.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include <geo_normalize.h>
#include <geotiffio.h>
#include <xtiffio.h>

namespace karvelo {
namespace {

struct GtifFree {
  void operator()(GTIF* gtif) const { GTIFFree(gtif); }
  void operator()(GTIFDefn* defn) const { GTIFFreeDefn(defn); }
  void operator()(char* text) const { GTIFFreeMemory(text); }
};

// A double array tag: its values and count, whatever count type libtiff gives the field.
struct DoubleTag {
  const double* values = nullptr;
  uint32_t count = 0;
};

DoubleTag ReadDoubles(TIFF* tif, uint32_t tag) {
  const TIFFField* field = TIFFFieldWithTag(tif, tag);
  if (field == nullptr || TIFFFieldDataType(field) != TIFF_DOUBLE) return {};
  DoubleTag read;
  double* values = nullptr;
  if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
    uint32_t count = 0;
    if (TIFFGetField(tif, tag, &count, &values) == 0) return {};
    read.count = count;
  } else {
    uint16_t count = 0;
    if (TIFFGetField(tif, tag, &count, &values) == 0) return {};
    read.count = count;
  }
  read.values = values;
  return read.values != nullptr ? read : DoubleTag{};
}

bool AllFinite(const DoubleTag& tag) {
  for (uint32_t i = 0; i < tag.count; ++i) {
    if (!std::isfinite(tag.values[i])) return false;
  }
  return true;
}

// The affine part of the matrix tag, or of one tie point and the pixel scale.
bool ReadTransform(TIFF* tif, GeoReference& geo) {
  const DoubleTag matrix = ReadDoubles(tif, TIFFTAG_GEOTRANSMATRIX);
  const DoubleTag tiepoints = ReadDoubles(tif, TIFFTAG_GEOTIEPOINTS);
  const DoubleTag scale = ReadDoubles(tif, TIFFTAG_GEOPIXELSCALE);
  if (matrix.count >= 16 && AllFinite(matrix)) {
    const double* m = matrix.values;
    geo.transform = {m[0], m[1], m[3], m[4], m[5], m[7]};
    return true;
  }
  if (tiepoints.count < 6 || !AllFinite(tiepoints)) return false;
  if (scale.count < 2 || !AllFinite(scale) || tiepoints.count > 6) {
    geo.problem = "the GeoTIFF gives tie points without a pixel scale";
    return true;
  }
  const double* t = tiepoints.values;
  const double sx = scale.values[0];
  const double sy = scale.values[1];
  geo.transform = {sx, 0, t[3] - t[0] * sx, 0, -sy, t[4] + t[1] * sy};
  return true;
}

// libgeotiff would print its complaints about damaged keys; the keys are judged here instead.
void Quiet(GTIF*, int, const char*, ...) {}

unsigned short ShortKey(GTIF* gtif, geokey_t key) {
  unsigned short value = 0;
  if (GTIFKeyGetSHORT(gtif, key, &value, 0, 1) != 1) return 0;
  return value;
}

// "EPSG:<code>" of the CRS keys, else libgeotiff's PROJ string of the keys; empty when they
// name nothing.
std::string CrsOfKeys(GTIF* gtif) {
  const unsigned short model = ShortKey(gtif, GTModelTypeGeoKey);
  const unsigned short projected = ShortKey(gtif, ProjectedCSTypeGeoKey);
  const unsigned short geographic = ShortKey(gtif, GeographicTypeGeoKey);
  if (model != ModelTypeGeographic && projected != 0 && projected != KvUserDefined) {
    return "EPSG:" + std::to_string(projected);
  }
  if (model != ModelTypeProjected && geographic != 0 && geographic != KvUserDefined) {
    return "EPSG:" + std::to_string(geographic);
  }
  if (model == 0) return {};
  std::unique_ptr<GTIFDefn, GtifFree> defn(GTIFAllocDefn());
  if (!defn || !GTIFGetDefn(gtif, defn.get())) return {};
  std::unique_ptr<char, GtifFree> proj(GTIFGetProj4Defn(defn.get()));
  if (!proj || proj.get()[0] == '\0') return {};
  return std::string(proj.get()) + " +type=crs";
}

}  // namespace

void KnowGeoTiffTags() {
  // libgeotiff keeps its tag extender in libtiff's process-wide hook, installed once; two
  // threads installing it together would chain it to itself.
  static std::once_flag once;
  std::call_once(once, XTIFFInitialize);
}

std::optional<GeoReference> ReadGeoKeys(TIFF* tif) {
  GeoReference geo;
  if (!ReadTransform(tif, geo)) return std::nullopt;
  std::unique_ptr<GTIF, GtifFree> gtif(GTIFNewEx(tif, Quiet, nullptr));
  if (!gtif) {
    if (geo.problem.empty()) geo.problem = "the GeoTIFF's keys cannot be read";
    return geo;
  }
  geo.crs = CrsOfKeys(gtif.get());
  if (ShortKey(gtif.get(), GTRasterTypeGeoKey) == RasterPixelIsPoint) {
    // Raster position (0, 0) is the top-left pixel's centre: half a pixel up and left of
    // its corner.
    PixelToModel& t = geo.transform;
    t.c -= 0.5 * (t.a + t.b);
    t.f -= 0.5 * (t.d + t.e);
  }
  return geo;
}

}  // namespace karvelo
