// A TIFF's GeoTIFF keys as BandSource hands them on, streamed or decoded whole; files made by
// gdal_translate (the tests skip themselves without it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "imagekit/band_source.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

const std::string kSample = std::string(KARVELO_SOURCE_DIR) + "/data/sample/lakeland.png";

// Make writes a GeoTIFF with the external tool, and Read opens it both ways and returns what was
// found. Each test gets its own fixture and so its own directory, but names must differ within a
// test or one file replaces another.
class GeoreferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v gdal_translate >/dev/null 2>&1") != 0) {
      // Skipping in SetUp keeps the test body from running at all.
      GTEST_SKIP() << "gdal_translate (gdal-bin) is not installed";
    }
  }

  // `name` made by gdal_translate from the sample with `options`.
  std::string Make(const std::string& name, const std::string& options) {
    const std::string path = dir_.File(name);
    // Every output is 8 x 6 pixels, which the expected scales depend on. The options go to the
    // shell unquoted so that they split into arguments, and any value with spaces needs its own
    // quotes.
    const std::string command = "gdal_translate -q -outsize 8 6 " + options + " '" + kSample +
                                "' '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  // The georeference BandSource reads, the same streamed and decoded whole.
  std::optional<GeoReference> Read(const std::string& path) {
    BandSource streamed;
    BandSource whole;
    EXPECT_TRUE(streamed.Open(path));
    // The second argument asks for the file to be decoded whole.
    EXPECT_TRUE(whole.Open(path, true));
    const std::optional<GeoReference>& geo = streamed.Georeference();
    EXPECT_EQ(geo.has_value(), whole.Georeference().has_value());
    if (geo && whole.Georeference()) {
      EXPECT_EQ(geo->crs, whole.Georeference()->crs);
      EXPECT_EQ(geo->transform.c, whole.Georeference()->transform.c);
      EXPECT_EQ(geo->problem, whole.Georeference()->problem);
    }
    // The result is copied out here, since geo refers to a member of streamed, which ends with
    // this function.
    return geo;
  }

  testing::TempDir dir_;
};

// Equal to the twelfth digit: gdal_translate works the scale out from the corners.
void ExpectTransform(const GeoReference& geo, const PixelToModel& expected) {
  // The tolerance grows with the value but never drops below 1e-12: a northing of 5120000 may be
  // off by about 5e-6.
  const auto near = [](double value, double wanted) {
    EXPECT_NEAR(value, wanted, 1e-12 * std::max(1.0, std::fabs(wanted)));
  };
  near(geo.transform.a, expected.a);
  near(geo.transform.b, expected.b);
  near(geo.transform.c, expected.c);
  near(geo.transform.d, expected.d);
  near(geo.transform.e, expected.e);
  near(geo.transform.f, expected.f);
}

TEST_F(GeoreferenceTest, TiePointAndScaleInEitherRasterType) {
  // The corners span 80 by 60 units over 8 x 6 pixels, giving 10 per pixel across and -10 down,
  // since northing falls as rows increase.
  const std::string place = "-a_srs EPSG:32632 -a_ullr 480000 5120000 480080 5119940";
  for (const char* type : {"Area", "Point"}) {
    SCOPED_TRACE(type);
    const std::optional<GeoReference> geo =
        Read(Make(std::string(type) + ".tif", place + " -mo AREA_OR_POINT=" + type));
    ASSERT_TRUE(geo.has_value());
    EXPECT_EQ(geo->crs, "EPSG:32632");
    EXPECT_EQ(geo->problem, "");
    // PixelIsPoint puts the tie point on the pixel's centre: read back to the same corner.
    ExpectTransform(*geo, {10, 0, 480000, 0, -10, 5120000});
  }
}

TEST_F(GeoreferenceTest, GeographicAndUserDefinedCoordinateSystems) {
  std::optional<GeoReference> geo =
      Read(Make("degrees.tif", "-a_srs EPSG:4326 -a_ullr 9 46 9.08 45.94"));
  ASSERT_TRUE(geo.has_value());
  EXPECT_EQ(geo->crs, "EPSG:4326");
  ExpectTransform(*geo, {0.01, 0, 9, 0, -0.01, 46});
  // No EPSG code describes this system, so it must come back as a PROJ string. Only its parts are
  // checked, not the exact text.
  geo = Read(Make("user.tif",
                  "-a_srs '+proj=tmerc +lat_0=0 +lon_0=10 +k=1 +x_0=0 +y_0=0 +ellps=GRS80 "
                  "+units=m' -a_ullr 0 60 80 0"));
  ASSERT_TRUE(geo.has_value());
  EXPECT_EQ(geo->crs.rfind("+proj=tmerc", 0), 0u) << geo->crs;
  EXPECT_NE(geo->crs.find("+lon_0=10"), std::string::npos) << geo->crs;
  EXPECT_TRUE(geo->crs.ends_with(" +type=crs")) << geo->crs;
}

// The georeference is still returned, with the reason in problem, so a caller can tell unusable
// placement from none.
TEST_F(GeoreferenceTest, GroundControlPointsAreNoTransform) {
  const std::optional<GeoReference> geo = Read(Make(
      "gcps.tif", "-a_srs EPSG:32632 -gcp 0 0 480000 5120000 -gcp 8 0 480080 5120000 "
                  "-gcp 0 6 480000 5119940"));
  ASSERT_TRUE(geo.has_value());
  EXPECT_EQ(geo->problem, "the GeoTIFF gives tie points without a pixel scale");
}

// Having no keys is not an error: the result is empty and carries no problem text.
TEST_F(GeoreferenceTest, FilesWithoutKeysSayNothing) {
  EXPECT_FALSE(Read(Make("plain.tif", "")).has_value());
  EXPECT_FALSE(Read(Make("plain.png", "-of PNG")).has_value());
}

}  // namespace
}  // namespace karvelo
