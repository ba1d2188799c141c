/*
 * Checks how an area is written as text and how it is drawn around points, with the inputs that
 * give no area.
 */
#include "geo/geo_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace karvelo {
namespace {

TEST(GeoAreaTest, TextNamesEachHemisphere) {
  struct Case {
    GeoArea area;
    const char* unicode;
    const char* ascii;
  };
  // Areas list south, north, west, east. A shared hemisphere is named once, otherwise each end has
  // its letter. The sign decides the letter before rounding: -0.001 gives "S 0.00°".
  const Case cases[] = {
      {{61.31, 61.52, 7.43, 7.92},
       "N 61.31°–61.52°, E 7.43°–7.92°",
       "N 61.31deg-61.52deg, E 7.43deg-7.92deg"},
      {{-34.1, -33.5, -71.3, -70.2},
       "S 34.10°–33.50°, W 71.30°–70.20°",
       "S 34.10deg-33.50deg, W 71.30deg-70.20deg"},
      {{-0.5, 1.2, -0.25, 0.75},
       "S 0.50°–N 1.20°, W 0.25°–E 0.75°",
       "S 0.50deg-N 1.20deg, W 0.25deg-E 0.75deg"},
      {{-0.001, 0.0, 179.994, 179.999},
       "S 0.00°–N 0.00°, E 179.99°–180.00°",
       "S 0.00deg-N 0.00deg, E 179.99deg-180.00deg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreaText(c.area), c.unicode);
    EXPECT_EQ(AreaText(c.area, false), c.ascii);
  }
}

TEST(GeoAreaTest, AreaOfPoints) {
  const std::vector<LatLon> points = {{61.3, 7.9}, {61.5, 7.4}, {61.4, 7.6}};
  const std::optional<GeoArea> area = AreaOf(points);
  ASSERT_TRUE(area);
  EXPECT_EQ(area->south, 61.3);
  EXPECT_EQ(area->north, 61.5);
  EXPECT_EQ(area->west, 7.4);
  EXPECT_EQ(area->east, 7.9);
  EXPECT_FALSE(AreaOf({}));
  // One point off the Earth voids the whole area, though the other is good.
  const std::vector<LatLon> offEarth = {{61.3, 7.9}, {91, 0}};
  EXPECT_FALSE(AreaOf(offEarth));
  // NaN compares false with every bound, so a test for values too large or too small would miss
  // it.
  const std::vector<LatLon> notANumber = {{std::nan(""), 0}};
  EXPECT_FALSE(AreaOf(notANumber));
}

}  // namespace
}  // namespace karvelo
