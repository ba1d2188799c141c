#include "geo/calibration_area.h"

#include <gtest/gtest.h>

#include <string>

#include "geo/map_datums.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

// The expected positions are PROJ's own command's, e.g.
//   echo "54.452057615 -3.0" | cs2cs -f %.9f EPSG:4277 EPSG:4326
constexpr double kCs2csDigits = 2e-8;

OziMap Fixture(const std::string& name) {
  Result<OziMap> map =
      ParseOziMap(testing::ReadText(std::string(KARVELO_TEST_DATA) + "/calibration/" + name));
  EXPECT_TRUE(map);
  return map ? std::move(map).value() : OziMap{};
}

void ExpectArea(const std::optional<GeoArea>& area, GeoArea expected) {
  ASSERT_TRUE(area);
  EXPECT_NEAR(area->south, expected.south, kCs2csDigits);
  EXPECT_NEAR(area->north, expected.north, kCs2csDigits);
  EXPECT_NEAR(area->west, expected.west, kCs2csDigits);
  EXPECT_NEAR(area->east, expected.east, kCs2csDigits);
}

// Two grid points on a transverse Mercator grid, and nothing else.
OziMap GridMap(std::string projection, int zone) {
  OziMap map;
  map.projection = std::move(projection);
  map.points = {{1, 0.0, 0.0, std::nullopt, GridPosition{zone, false, 500000, 6800000}},
                {2, 9.0, 9.0, std::nullopt, GridPosition{zone, false, 420000, 6750000}}};
  return map;
}

TEST(CalibrationAreaTest, LatitudeAndLongitudeInAnotherDatum) {
  // Ordnance Survey 1936: cs2cs EPSG:4277 EPSG:4326.
  const OziMap map = Fixture("osgb-cp1252.map");
  ASSERT_EQ(DatumCrsCode(map.datum), 4277);
  ExpectArea(CalibrationArea(map, 4277), {54.000183326, 54.452180610, -3.001385660, -2.501428751});
}

TEST(CalibrationAreaTest, UtmGridPositions) {
  // European 1950, UTM zone 33 north: cs2cs EPSG:23033 EPSG:4326.
  const OziMap map = Fixture("utm-grid-lf.map");
  ASSERT_EQ(DatumCrsCode(map.datum), 4230);
  ExpectArea(CalibrationArea(map, 4230), {60.875308035, 61.332276767, 13.525286578, 14.998706693});
  // The same positions on WGS 84: cs2cs EPSG:32633 EPSG:4326, and on the southern side
  // EPSG:32733.
  ExpectArea(CalibrationArea(GridMap("UTM (Universal Transverse Mercator)", 33), 4326),
             {60.877126458, 61.334083385, 13.526472316, 15.0});
  OziMap south = GridMap("UTM (Universal Transverse Mercator)", 33);
  south.points.resize(1);
  south.points[0].grid->south = true;
  ExpectArea(CalibrationArea(south, 4326), {-28.927921691, -28.927921691, 15.0, 15.0});
}

TEST(CalibrationAreaTest, GridOfTheProjectionSetup) {
  // A transverse Mercator grid set up as UTM zone 33 gives UTM's positions.
  OziMap map = GridMap("Transverse Mercator", 0);
  map.setup = {0.0, 15.0, 0.9996, 500000.0, 0.0};
  ExpectArea(CalibrationArea(map, 4326), {60.877126458, 61.334083385, 13.526472316, 15.0});
  // Without a complete setup, or on a grid that is not converted, the points say nothing.
  map.setup.scale.reset();
  EXPECT_FALSE(CalibrationArea(map, 4326));
  EXPECT_FALSE(CalibrationArea(GridMap("Lambert Conformal Conic", 33), 4326));
  EXPECT_FALSE(CalibrationArea(GridMap("UTM (Universal Transverse Mercator)", 0), 4326));
}

TEST(CalibrationAreaTest, LatitudeAndLongitudeComeBeforeTheGrid) {
  OziMap map = GridMap("UTM (Universal Transverse Mercator)", 33);
  map.points[0].position = LatLon{-10.5, 20.25};
  map.points[1].x.reset();  // unusable: left out
  ExpectArea(CalibrationArea(map, 4326), {-10.5, -10.5, 20.25, 20.25});
}

TEST(CalibrationAreaTest, DatumNames) {
  struct Case {
    const char* name;
    std::optional<int> code;
  };
  const Case cases[] = {
      {"WGS 84", 4326},
      {"  wgs   84 ", 4326},
      {"NAD27 CONUS", 4267},
      {"NAD27 Canada", 4267},
      {"NAD83", 4269},
      {"European 1950", 4230},
      {"European 1979", 4668},
      {"Ord Srvy Grt Britn", 4277},
      {"Pulkovo 1942 (2)", 4284},
      {"CH-1903", 4149},
      {"Potsdam Rauenberg DHDN", 4314},
      {"Rome 1940", 4265},
      {"Tokyo", 4301},
      {"Australian Geodetic 1984", 4203},
      {"GDA94", 4283},
      {"WGS 72", 4322},
      {"Mars 2000", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DatumCrsCode(c.name), c.code) << c.name;
}

}  // namespace
}  // namespace karvelo
