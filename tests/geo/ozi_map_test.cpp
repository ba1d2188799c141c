/*
 * Runs OziExplorer map text through ParseOziMap and checks the map or the error that comes back.
 * Some inputs are sample files read whole by Fixture; others are built in place, such as a valid
 * header with one point line appended. A bad point line leaves the parse successful and shows up
 * as a missing or unusable point, while a bad header turns the whole result into an error with the
 * code kFormat. ClaimsOziMap is the looser question, whether a text names the format at all.
 */
#include "geo/ozi_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace karvelo {
namespace {

std::string Fixture(const std::string& name) {
  return testing::ReadText(std::string(KARVELO_TEST_DATA) + "/calibration/" + name);
}

// The files in the styles of the tools that write them (tests/data/calibration/README.md).
TEST(OziMapTest, ReadsEachToolStyle) {
  struct Case {
    const char* file;
    std::string title;
    std::string datum;
    std::string projection;
    size_t points;  // point lines that give anything
    // How many of those points answer true to Usable(); a point can be kept without being usable.
    size_t usable;
    CalibrationPoint first;
    size_t corners;
    std::optional<PixelSize> imageSize;
  };
  // Expected positions are written as degrees plus minutes over 60, so 54 degrees 27.123456789
  // minutes is about 54.452057613. South and west are negative: 33 degrees 52.5 minutes south is
  // -33.875, and a minus sign together with S must not cancel out.
  const Case cases[] = {
      {"ozi-latlon-crlf.map",
       "Nordsee Karte",
       "WGS 84",
       "Latitude/Longitude",
       3,
       3,
       {1, 0.0, 0.0, LatLon{61.25, 24.5}, std::nullopt},
       4,
       PixelSize{6000, 4000}},
      {"utm-grid-lf.map",
       "Bergen UTM",
       "European 1950",
       "UTM (Universal Transverse Mercator)",
       2,
       2,
       {1, 100.0, 200.0, std::nullopt, GridPosition{33, false, 500000, 6800000}},
       4,
       std::nullopt},
      // Latin-1 title kept as its bytes; many digits of decimal minutes; west longitudes.
      {"osgb-cp1252.map",
       "H\xf6henkarte Lake District",
       "Ord Srvy Grt Britn",
       "Latitude/Longitude",
       2,
       2,
       {1, 12.0, 34.0, LatLon{54 + 27.123456789 / 60, -3.0}, std::nullopt},
       0,
       PixelSize{800, 600}},
      // Spaces around every field, no reserved lines, a negative degree and S both south.
      {"minimal-lf.map",
       "Minimal",
       "WGS 84",
       "Mercator",
       2,
       2,
       {1, 10.0, 20.0, LatLon{-(33 + 52.5 / 60), 151 + 12.75 / 60}, std::nullopt},
       0,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Result<OziMap> map = ParseOziMap(Fixture(c.file));
    ASSERT_TRUE(map) << map.error().detail;
    EXPECT_EQ(map->title, c.title);
    EXPECT_EQ(map->datum, c.datum);
    EXPECT_EQ(map->projection, c.projection);
    // This has to stop the test on a mismatch, because front() below is undefined on an empty
    // vector.
    ASSERT_EQ(map->points.size(), c.points);
    // count_if returns a signed count, hence the cast of the expected size.
    EXPECT_EQ(std::count_if(map->points.begin(), map->points.end(),
                            [](const CalibrationPoint& p) { return p.Usable(); }),
              static_cast<long>(c.usable));
    const CalibrationPoint& first = map->points.front();
    EXPECT_EQ(first.number, c.first.number);
    EXPECT_EQ(first.x, c.first.x);
    EXPECT_EQ(first.y, c.first.y);
    // Presence is compared first, so the block below can read both optionals after testing just
    // one of them.
    ASSERT_EQ(first.position.has_value(), c.first.position.has_value());
    if (first.position) {
      // Adding minutes over 60 rounds, so an exact comparison could fail in the last bits. 1e-12
      // degrees is about a ten-thousandth of a millimetre on the ground.
      EXPECT_NEAR(first.position->lat, c.first.position->lat, 1e-12);
      EXPECT_NEAR(first.position->lon, c.first.position->lon, 1e-12);
    }
    ASSERT_EQ(first.grid.has_value(), c.first.grid.has_value());
    if (first.grid) {
      EXPECT_EQ(first.grid->zone, c.first.grid->zone);
      EXPECT_EQ(first.grid->south, c.first.grid->south);
      EXPECT_EQ(first.grid->easting, c.first.grid->easting);
      EXPECT_EQ(first.grid->northing, c.first.grid->northing);
    }
    EXPECT_EQ(map->corners.size(), c.corners);
    ASSERT_EQ(map->imageSize.has_value(), c.imageSize.has_value());
    if (map->imageSize) {
      EXPECT_EQ(map->imageSize->width, c.imageSize->width);
      EXPECT_EQ(map->imageSize->height, c.imageSize->height);
    }
  }
}

TEST(OziMapTest, ReadsTheMovingMapLines) {
  const Result<OziMap> map = ParseOziMap(Fixture("ozi-latlon-crlf.map"));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->version, "2.2");
  EXPECT_EQ(map->imageFile, "C:\\Maps\\north.png");
  ASSERT_EQ(map->corners.size(), 4u);
  // The third corner is the bottom right one, given as a pixel index: 6000 x 4000 pixels end at
  // 5999,3999.
  EXPECT_EQ(map->corners[2].x, 5999);
  EXPECT_EQ(map->corners[2].y, 3999);
  // cornerPositions runs parallel to corners, so index 2 means the same corner in both.
  ASSERT_EQ(map->cornerPositions.size(), 4u);
  EXPECT_DOUBLE_EQ(map->cornerPositions[2].lat, 61.16);  // MMPLL: longitude first
  EXPECT_DOUBLE_EQ(map->cornerPositions[2].lon, 24.7);
  ASSERT_TRUE(map->metresPerPixel);
  EXPECT_DOUBLE_EQ(*map->metresPerPixel, 1.857143);
}

TEST(OziMapTest, LineEndsDoNotMatter) {
  std::string crlf = Fixture("ozi-latlon-crlf.map");
  std::string cr = crlf;
  // Taking one character out of each CR LF pair leaves lone CR ends here and lone LF ends below.
  // Both texts must give the same counts as the file they came from.
  std::erase(cr, '\n');
  std::string lf = crlf;
  std::erase(lf, '\r');
  for (const std::string* text : {&cr, &lf}) {
    const Result<OziMap> map = ParseOziMap(*text);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->points.size(), 3u);
    EXPECT_EQ(map->corners.size(), 4u);
    ASSERT_TRUE(map->imageSize);
    EXPECT_EQ(map->imageSize->height, 4000);
  }
}

TEST(OziMapTest, OddPointsAreSkippedOrUnusable) {
  // The header stops at the datum line, the last one a map must have, so each case's line follows
  // directly as the sixth.
  const std::string head =
      "OziExplorer Map Data File Version 2.2\r\nT\r\nI\r\n1 ,Map Code,\r\nWGS 84,WGS 84\r\n";
  struct Case {
    const char* line;
    // 0 when the line is dropped altogether; usable is then not looked at.
    size_t points;
    bool usable;
  };
  // A line is dropped when it gives neither pixel nor position, or does not start with a point
  // number. If it gives something, it stays as a point, and a bad value only makes it unusable:
  // 60.5 minutes is refused, not carried into 61 degrees.
  const Case cases[] = {
      {"Point01,xy,    ,    ,in, deg,    ,        ,N,    ,        ,E, grid,   ,           ,"
       "           ,N",
       0, false},
      {"Point01,xy, 10, 20,in, deg,    ,        ,N,    ,        ,E, grid,   ,    ,    ,N", 1,
       false},                                                         // no position
      {"Point01,xy, 10, 20,in, deg, 91, 0,N, 10, 0,E", 1, false},      // beyond a pole
      {"Point01,xy, 10, 20,in, deg, 60, 60.5,N, 10, 0,E", 1, false},   // minutes >= 60
      {"Point01,xy, 10, 20,in, deg, 60, 1e999,N, 10, 0,E", 1, false},  // not finite
      {"Point01,xy, ten, 20,in, deg, 60, 0,N, 10, 0,E", 1, false},     // no pixel x
      {"Point01,xy, 10, 20,in, deg, 60, 0,N, 10, 0,E", 1, true},       // minutes end it
      {"Point01,xy, 10, 20", 1, false},                                // cut short
      {"Point01", 0, false},
      {"PointXY,xy, 10, 20,in, deg, 60, 0,N, 10, 0,E", 0, false},  // not a point
      {"Point01,xy, 10, 20,in, deg,,,N,,,E, grid, 99, 500000, 6000000,N", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Result<OziMap> map = ParseOziMap(head + c.line + "\r\n");
    ASSERT_TRUE(map);
    ASSERT_EQ(map->points.size(), c.points);
    // A dropped line leaves points empty, so there is no first element to ask.
    if (c.points) {
      EXPECT_EQ(map->points[0].Usable(), c.usable);
    }
  }
  // A zone out of range is no zone: the grid position is kept for a setup's grid.
  const Result<OziMap> zone =
      ParseOziMap(head + "Point01,xy, 10, 20,in, deg,,,N,,,E, grid, 99, 500000, 6000000,S\r\n");
  ASSERT_TRUE(zone);
  // Zone 0 stands for no zone. The S is still taken from the line, although 99 was rejected.
  EXPECT_EQ(zone->points[0].grid->zone, 0);
  EXPECT_TRUE(zone->points[0].grid->south);
}

TEST(OziMapTest, WhatIsNotAMapIsAnErrorValue) {
  struct Case {
    // A std::string and not a char pointer, because one case holds a NUL byte. Its length of 42 is
    // passed explicitly: 37 characters of header, CR LF, the NUL, CR LF. Without it the text would
    // end at the NUL.
    std::string text;
    const char* detail;
  };
  // A readable version is quoted in the message, as with 3.0, but one with control or non-ASCII
  // bytes gets a fixed wording that does not repeat them.
  const Case cases[] = {
      {"", "the file is empty"},
      {"\xEF\xBB\xBF", "the file is empty"},  // a byte order mark alone
      {Fixture("not-ozi.map"), "its first line does not name the format"},
      {Fixture("north.gmi"), "its first line does not name the format"},
      {Fixture("version3.map"), "version 3.0, not 2.x"},
      {"OziExplorer Map Data File Version 2\x01\xff\r\n", "its version is not 2.x"},
      {"OziExplorer Map Data File Version 2.2\r\nT\r\nI\r\n1 ,Map Code,\r\n",
       "it ends before its datum line"},
      {std::string("OziExplorer Map Data File Version 2.2\r\n\0\r\n", 42), "it holds binary data"},
  };
  for (const Case& c : cases) {
    const Result<OziMap> map = ParseOziMap(c.text);
    ASSERT_FALSE(map) << c.detail;
    EXPECT_EQ(map.error().code, ErrorCode::kFormat);
    EXPECT_EQ(map.error().detail, c.detail);
  }
  // A version 3 file is claimed although ParseOziMap refuses it above, so a caller can tell an
  // unsupported map from a file of another kind.
  EXPECT_TRUE(ClaimsOziMap(Fixture("version3.map")));
  // A byte order mark and the letter case of the first line make no difference to the claim.
  EXPECT_TRUE(ClaimsOziMap("\xEF\xBB\xBFoziexplorer map data file version 2.2\n"));
  EXPECT_FALSE(ClaimsOziMap(Fixture("north.gmi")));
}

// Bounded work on hostile content: many point lines, huge numbers, lines of commas.
TEST(OziMapTest, HostileContentIsBounded) {
  std::string text = "OziExplorer Map Data File Version 2.2\nT\nI\nC\nWGS 84\n";
  // All 5000 points carry the number 1. Repeats are neither merged nor refused; each counts
  // towards the limit.
  for (int i = 0; i < 5000; ++i) text += "Point01,xy,1,1,in,deg,1,0,N,1,0,E\nMMPXY,1,1e308,1\n";
  text += std::string(100000, ',') + "\nIWH,Map Image Width/Height,1e300,-5\n";
  const Result<OziMap> map = ParseOziMap(text);
  ASSERT_TRUE(map);
  // Points and corners each stop at 100, and what lies beyond is ignored without failing the
  // parse.
  EXPECT_EQ(map->points.size(), 100u);
  EXPECT_EQ(map->corners.size(), 100u);
  // A width of 1e300 and a height of -5 must leave the size absent, not clamped or converted to
  // some other number.
  EXPECT_FALSE(map->imageSize);
}

}  // namespace
}  // namespace karvelo
