// libgeotiff over the geo layer's PROJ context: GeoKeys written to a TIFF read back, and the
// projected system they name resolved through PROJ's database (beside the program on Windows).
#include <geo_normalize.h>
#include <geotiffio.h>
#include <gtest/gtest.h>
#include <xtiffio.h>

#include <memory>
#include <string>

#include "geo/proj_context.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

struct GeoTiffCloser {
  void operator()(TIFF* tiff) const { XTIFFClose(tiff); }
  void operator()(GTIF* keys) const { GTIFFree(keys); }
};
using TiffFile = std::unique_ptr<TIFF, GeoTiffCloser>;
using GeoKeys = std::unique_ptr<GTIF, GeoTiffCloser>;

// A 1×1 grey TIFF in WGS 84 / UTM zone 32N, its top left corner at (691000, 5335000).
void WriteUtmTiff(const std::string& path) {
  const TiffFile tiff(XTIFFOpen(path.c_str(), "w"));
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, 1);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, 1);
  double tiePoint[6] = {0, 0, 0, 691000, 5335000, 0};
  double scale[3] = {2, 2, 0};
  TIFFSetField(tiff.get(), TIFFTAG_GEOTIEPOINTS, 6, tiePoint);
  TIFFSetField(tiff.get(), TIFFTAG_GEOPIXELSCALE, 3, scale);
  const GeoKeys keys(GTIFNew(tiff.get()));
  ASSERT_NE(keys, nullptr);
  GTIFKeySet(keys.get(), GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
  GTIFKeySet(keys.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
  GTIFKeySet(keys.get(), ProjectedCSTypeGeoKey, TYPE_SHORT, 1, 32632);
  ASSERT_NE(GTIFWriteKeys(keys.get()), 0);
  unsigned char pixel = 128;
  ASSERT_EQ(TIFFWriteScanline(tiff.get(), &pixel, 0, 0), 1);
}

TEST(GeoTiffKeysTest, ProjectedSystemIsResolvedThroughTheDatabase) {
  testing::TempDir dir;
  const std::string path = dir.File("utm.tif");
  WriteUtmTiff(path);
  if (HasFatalFailure()) return;

  const TiffFile tiff(XTIFFOpen(path.c_str(), "r"));
  ASSERT_NE(tiff, nullptr);
  const GeoKeys keys(GTIFNew(tiff.get()));
  ASSERT_NE(keys, nullptr);
  ProjContext context;
  GTIFAttachPROJContext(keys.get(), context.get());
  GTIFDefn definition;
  ASSERT_NE(GTIFGetDefn(keys.get(), &definition), 0) << context.LastError();
  EXPECT_EQ(definition.Model, ModelTypeProjected);
  EXPECT_EQ(definition.PCS, 32632);
  EXPECT_EQ(definition.MapSys, MapSys_UTM_North);
  EXPECT_EQ(definition.Zone, 32);
  EXPECT_EQ(definition.Datum, Datum_WGS84);
  EXPECT_DOUBLE_EQ(definition.SemiMajor, 6378137.0);
  // The corner of the pixel at (0, 0) in the map's metres.
  double x = 0;
  double y = 0;
  ASSERT_NE(GTIFImageToPCS(keys.get(), &x, &y), 0);
  EXPECT_DOUBLE_EQ(x, 691000);
  EXPECT_DOUBLE_EQ(y, 5335000);
}

}  // namespace
}  // namespace karvelo
