// Calibrations made from georeferencing: which georeferencing can become one and why not, the
// projection each coordinate system is named by, and how far a viewer's interpolation between
// the written points strays on maps from a town's size to a country's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "geo/calibration_grid.h"
#include "geo/made_calibration.h"
#include "geo/pixel_geo.h"

namespace karvelo {
namespace {

// 10 m pixels from (500000, 5100000), north-up, in UTM zone 32 north.
GeoReference Utm32(PixelToModel transform = {10, 0, 500000, 0, -10, 5100000}) {
  return GeoReference{transform, "EPSG:32632", {}};
}

std::string RefusalOf(const GeoReference& geo, uint32_t width = 200, uint32_t height = 100,
                      const std::string& name = "m.tif") {
  Result<MadeCalibration> made = MakeMapCalibration(geo, width, height, name, "m");
  if (made) return "made";
  EXPECT_EQ(made.error().code, ErrorCode::kRefused);
  return made.error().detail;
}

TEST(MadeCalibrationTest, OnlyNorthUpImagesBecomeCalibrations) {
  const std::string turned =
      "the source is turned or sheared against north; a calibration file holds north-up images "
      "only";
  const struct {
    const char* name;
    PixelToModel transform;
    std::string expected;
  } rows[] = {
      {"north-up", {10, 0, 500000, 0, -10, 5100000}, "made"},
      // Within a pixel over the whole image: 0.1 × 100 rows = 10 m, one pixel's width.
      {"turned by less than a pixel", {10, 0.1, 500000, -0.05, -10, 5100000}, "made"},
      {"turned by more than a pixel", {10, 0.11, 500000, 0, -10, 5100000}, turned},
      {"sheared by more than a pixel", {10, 0, 500000, 0.051, -10, 5100000}, turned},
      {"turned by a right angle", {0, 10, 500000, 10, 0, 5100000}, turned},
      {"upside down", {10, 0, 500000, 0, 10, 5100000}, turned},
      {"mirrored", {-10, 0, 500000, 0, -10, 5100000}, turned},
      {"no size", {0, 0, 500000, 0, 0, 5100000}, turned},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RefusalOf(Utm32(row.transform)), row.expected);
  }
}

TEST(MadeCalibrationTest, GeoreferencingWithoutAUsableCoordinateSystemIsRefused) {
  GeoReference geo = Utm32();
  geo.crs = "EPSG:999999";
  EXPECT_EQ(RefusalOf(geo).rfind("the coordinate system 'EPSG:999999' is unknown (", 0), 0u);
  geo.crs = "+proj=merc";
  EXPECT_EQ(RefusalOf(geo), "'+proj=merc' is not a coordinate system");
  geo.crs = "";
  EXPECT_EQ(RefusalOf(geo), "the source names no coordinate system");
  geo.crs = std::string(200, 'x');
  EXPECT_EQ(RefusalOf(geo).rfind("the coordinate system '" + std::string(60, 'x') + "...'", 0),
            0u);
  // Degrees the earth does not have.
  EXPECT_EQ(RefusalOf(GeoReference{{1, 0, 170, 0, -1, 80}, "EPSG:4326", {}}),
            "pixel 50,0 lies outside what the coordinate system covers");
}

TEST(MadeCalibrationTest, OtherReasonsToRefuse) {
  GeoReference geo = Utm32();
  geo.problem = "the GeoTIFF gives tie points without a pixel scale";
  EXPECT_EQ(RefusalOf(geo), geo.problem);
  EXPECT_EQ(RefusalOf(Utm32(), 1, 100),
            "an image of fewer than 2 pixels across or down holds no calibration");
  EXPECT_EQ(RefusalOf(Utm32(), 200, 100, "m\n.tif"), "the source's file name holds a line break");
}

// The projection line and setup each coordinate system gets.
TEST(MadeCalibrationTest, TheProjectionIsNamedWhereTheFormatHasIt) {
  const struct {
    const char* crs;
    PixelToModel transform;
    const char* projection;
    const char* setup;
    const char* firstPoint;
  } rows[] = {
      {"EPSG:32632", {10, 0, 500000, 0, -10, 5100000}, "(UTM) Universal Transverse Mercator",
       "Projection Setup,,,,,,,,,,", "Point01,xy,0,0,in, deg,46,3.2144622,N,9,0.0000000,E, "
       "grid,32,500000.000,5100000.000,N"},
      {"EPSG:32733", {10, 0, 500000, 0, -10, 7000000}, "(UTM) Universal Transverse Mercator",
       "Projection Setup,,,,,,,,,,", "Point01,xy,0,0,in, deg,27,7.3481785,S,15,0.0000000,E, "
       "grid,33,500000.000,7000000.000,S"},
      {"EPSG:4326", {0.001, 0, -3.5, 0, -0.001, -10}, "Latitude/Longitude",
       "Projection Setup,,,,,,,,,,",
       "Point01,xy,0,0,in, deg,10,0.0000000,S,3,30.0000000,W, grid, , , ,N"},
      {"EPSG:3857", {100, 0, 1000000, 0, -100, 5800000}, "Mercator",
       "Projection Setup,0.000000000,0.000000000,1.0000000000,0.000,0.000,,,,,", "Point01"},
      {"EPSG:3395", {100, 0, 1000000, 0, -100, 5800000}, "Mercator",
       "Projection Setup,0.000000000,0.000000000,1.0000000000,0.000,0.000,,,,,", "Point01"},
      {"EPSG:27700", {100, 0, 300000, 0, -100, 500000}, "Transverse Mercator",
       "Projection Setup,49.000000000,-2.000000000,0.9996012717,400000.000,-100000.000,,,,,",
       "Point01"},
      // Oblique Mercator is not one of the format's: latitude and longitude, the points fix it.
      {"EPSG:2056", {25, 0, 2600000, 0, -25, 1200000}, "Latitude/Longitude",
       "Projection Setup,,,,,,,,,,", "Point01"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.crs);
    Result<MadeCalibration> made =
        MakeMapCalibration(GeoReference{row.transform, row.crs, {}}, 200, 100, "m.tif", "m");
    ASSERT_TRUE(made) << made.error().detail;
    const std::string& text = made->text;
    EXPECT_NE(text.find("\r\nMap Projection," + std::string(row.projection) +
                        ",PolyCal,No,AutoCalOnly,No,BSBUseWPX,No\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n" + std::string(row.setup) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n" + std::string(row.firstPoint)), std::string::npos) << text;
  }
}

// A viewer interpolates latitude and longitude within the cells of the 5 × 6 points. On a
// town's map that is exact to far below a pixel; across a country the grid's lines curve
// between the points, and the error grows with the square of a cell's size on the ground.
TEST(MadeCalibrationTest, InterpolationBetweenThePointsStaysNearTheExactPosition) {
  const struct {
    const char* name;
    GeoReference geo;
    uint32_t width, height;
    double bound;  // pixels: half as much again as measured
  } rows[] = {
      {"UTM, 20 km at 2 m", {{2, 0, 480000, 0, -2, 5120000}, "EPSG:32632", {}}, 10000, 10000,
       0.4},
      {"UTM, 200 km at 20 m", {{20, 0, 400000, 0, -20, 5200000}, "EPSG:32632", {}}, 10000, 10000,
       4},
      {"degrees, 10° at 0.001°", {{0.001, 0, 5, 0, -0.001, 50}, "EPSG:4326", {}}, 10000, 10000,
       1e-6},
      {"web Mercator, 1000 km at 100 m",
       {{100, 0, 0, 0, -100, 6500000}, "EPSG:3857", {}}, 10000, 10000, 9},
      {"national grid, 700 × 1300 km at 100 m",
       {{100, 0, 0, 0, -100, 1300000}, "EPSG:27700", {}}, 7000, 13000, 16},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<PixelGeo> geo = PixelGeo::Make(row.geo);
    ASSERT_TRUE(geo) << geo.error().detail;
    Result<CalibrationGrid> grid = MakeCalibrationGrid(*geo, row.width, row.height);
    ASSERT_TRUE(grid) << grid.error().detail;
    const double error = LargestInterpolationError(*geo, *grid, row.width, row.height);
    std::printf("%s: %.6f pixels\n", row.name, error);
    EXPECT_LT(error, row.bound);
  }
}

}  // namespace
}  // namespace karvelo
