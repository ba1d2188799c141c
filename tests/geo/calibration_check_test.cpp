/*
 * Feeds calibration texts, built in memory or read from fixtures, to ReviewCalibration along with
 * a file name and the source image's size. MapText starts as a sound file and With alters a fresh
 * one, so a case shows only what it changes. The warnings are compared as a whole list, so an
 * extra, missing or reworded one fails, and the area is checked for being there or not. A separate
 * test works out the area's values.
 */
#include "geo/calibration_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace karvelo {
namespace {

std::string Fixture(const std::string& name) {
  return testing::ReadText(std::string(KARVELO_TEST_DATA) + "/calibration/" + name);
}

// A .map text for a 6000 x 4000 image with three points at its corners, changed per case.
struct MapText {
  std::string datum = "WGS 84";
  std::string projection = "Latitude/Longitude";
  // Pixels count from 0, so the far corner of 6000 × 4000 is (5999, 3999). Positions are whole
  // degrees and decimal minutes.
  std::vector<std::string> points = {
      "Point01,xy,    0,    0,in, deg,  61, 15.0000,N,  24, 30.0000,E, grid,   ,  ,  ,N",
      "Point02,xy, 5999,    0,in, deg,  61, 15.0000,N,  24, 42.0000,E, grid,   ,  ,  ,N",
      "Point03,xy, 5999, 3999,in, deg,  61,  9.6000,N,  24, 42.0000,E, grid,   ,  ,  ,N"};
  // States the image size outright; cases that replace it leave the size to be found from the
  // MMPXY corners, if at all.
  std::vector<std::string> tail = {"IWH,Map Image Width/Height,6000,4000"};

  std::string Text() const {
    // The datum line has no keyword and is known by its place as the fifth line, so the lines
    // before it must stay in number.
    std::string text = "OziExplorer Map Data File Version 2.2\r\nNorth\r\nnorth.png\r\n"
                       "1 ,Map Code,\r\n" + datum + ",WGS 84,   0.0000,   0.0000,WGS 84\r\n"
                       "Reserved 1\r\nReserved 2\r\nMagnetic Variation,,,E\r\n"
                       "Map Projection," + projection + ",PolyCal,No,AutoCalOnly,No\r\n";
    for (const std::string& line : points) text += line + "\r\n";
    text += "Projection Setup,,,,,,,,,,\r\nMM0,Yes\r\n";
    for (const std::string& line : tail) text += line + "\r\n";
    return text;
  }
};

MapText With(void (*change)(MapText&)) {
  MapText text;
  change(text);
  return text;
}

constexpr PixelSize kFull{6000, 4000};
constexpr PixelSize kHalf{3000, 2000};
// Corners on the last pixels: 5999 + 1 and 3999 + 1 give the 6000 × 4000 that the warning names.
const std::vector<std::string> kCorners = {"MMPXY,1,0,0", "MMPXY,2,5999,0", "MMPXY,3,5999,3999",
                                           "MMPXY,4,0,3999"};

TEST(CalibrationCheckTest, WarnsOfEachProblem) {
  struct Case {
    const char* what;
    // A .map ending in either case calls for a warning when the text cannot be read. Under another
    // name, only a first line that claims the format does; "notes.txt" passes in silence.
    std::string name;
    std::string text;
    PixelSize source;
    // Control characters taken from the file show as '?', so "Mars", a tab, "2000" and \x01 become
    // 'Mars?2000?'.
    std::vector<std::string> warnings;
    // One point is enough for an area, and a missing projection does no harm to points given in
    // latitude and longitude. Without a known datum or a point there is none.
    bool area;
  };
  const std::string north = "calibration 'north.map' ";
  const Case cases[] = {
      {"made for this image", "north.map", MapText().Text(), kFull, {}, true},
      {"resized image", "north.map", MapText().Text(), kHalf,
       {"calibration 'north.map' was made for an image of 6000 × 4000 pixels; the source has "
        "3000 × 2000"},
       true},
      {"size from full-frame corners", "north.map",
       With([](MapText& m) { m.tail = kCorners; }).Text(), kHalf,
       {north + "was made for an image of 6000 × 4000 pixels; the source has 3000 × 2000"},
       true},
      {"corners at the width itself", "north.map",
       With([](MapText& m) {
         // Corners at 6000 and 4000 are taken as the size itself, not as last pixels of a 6001 ×
         // 4001 image, so the full source draws no warning.
         m.tail = {"MMPXY,1,0,0", "MMPXY,2,6000,0", "MMPXY,3,6000,4000", "MMPXY,4,0,4000"};
       }).Text(),
       kFull, {}, true},
      {"a neat line inside says no size", "north.map",
       With([](MapText& m) {
         // These corners reach no image edge, so no size is known and the points are held against
         // the source instead: x = 5999 is past 3000. Where the size is known to differ, that
         // warning stands alone.
         m.tail = {"MMPXY,1,100,100", "MMPXY,2,2900,100", "MMPXY,3,2900,1900"};
       }).Text(),
       kHalf,
       {north + "has points outside the source's 3000 × 2000 pixels: 2 (5999, 0), 3 (5999, "
                "3999)"},
       true},
      {"a point outside", "north.map",
       With([](MapText& m) {
         // The stated size still matches the source, so only the point's own x, 7000.5 against a
         // width of 6000, draws a warning.
         m.points[2] = "Point03,xy, 7000.5, 100,in, deg,  61, 9.6,N,  24, 42.0,E";
       }).Text(),
       kFull, {north + "has a point outside the source's 6000 × 4000 pixels: 3 (7000.5, 100)"},
       true},
      {"one usable point", "north.map",
       With([](MapText& m) { m.points.resize(1); }).Text(), kFull,
       {north + "has 1 usable point; at least 2 are needed to place the map"}, true},
      {"no point", "north.map", With([](MapText& m) { m.points.clear(); }).Text(), kFull,
       {north + "has no usable point; at least 2 are needed to place the map"}, false},
      {"no datum", "north.map", With([](MapText& m) { m.datum = ""; }).Text(), kFull,
       {north + "names no datum"}, false},
      {"no projection", "north.map", With([](MapText& m) { m.projection = " "; }).Text(), kFull,
       {north + "names no projection"}, true},
      {"unknown datum", "north.map", With([](MapText& m) { m.datum = "Mars\t2000\x01"; }).Text(),
       kFull, {north + "names an unknown datum 'Mars?2000?'; the map's area is left out"},
       false},
      {"unparsable .map", "north.map", Fixture("not-ozi.map"), kFull,
       {north + "is not an OziExplorer map file (its first line does not name the format); it "
                "is copied as it is"},
       false},
      {"extension in capitals", "NORTH.MAP", "", kFull,
       {"calibration 'NORTH.MAP' is not an OziExplorer map file (the file is empty); it is "
        "copied as it is"},
       false},
      {"another name claiming the format", "north.txt", Fixture("version3.map"), kFull,
       {"calibration 'north.txt' is not an OziExplorer map file (version 3.0, not 2.x); it is "
        "copied as it is"},
       false},
      {"a map by its first line", "north.cal", MapText().Text(), kHalf,
       {"calibration 'north.cal' was made for an image of 6000 × 4000 pixels; the source has "
        "3000 × 2000"},
       true},
      {"a .gmi file", "north.gmi", Fixture("north.gmi"), kHalf, {}, false},
      {"some other file", "notes.txt", "notes", kHalf, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CalibrationReview review = ReviewCalibration(c.name, c.text, c.source);
    EXPECT_EQ(review.warnings, c.warnings);
    EXPECT_EQ(review.area.has_value(), c.area);
  }
}

TEST(CalibrationCheckTest, TheAreaIsThatOfThePoints) {
  const CalibrationReview review = ReviewCalibration("north.map", MapText().Text(), kFull);
  ASSERT_TRUE(review.area);
  // Minutes over 60: 61° 9.6' is 61 + 0.16, 61° 15' is 61.25, and 24° 30' and 24° 42' are 24.5 and
  // 24.7. The datum is WGS 84, so nothing is shifted.
  EXPECT_DOUBLE_EQ(review.area->south, 61.16);
  EXPECT_DOUBLE_EQ(review.area->north, 61.25);
  EXPECT_DOUBLE_EQ(review.area->west, 24.5);
  EXPECT_DOUBLE_EQ(review.area->east, 24.7);
}

TEST(CalibrationCheckTest, MapExtension) {
  for (const char* name : {"a.map", "A.MAP", ".Map", "x.y.mAp"}) EXPECT_TRUE(HasMapExtension(name));
  // The ending needs its dot and must be the last one, which rules out "amap" and "a.map.bak".
  for (const char* name : {"map", "a.gmi", "a.map.bak", "amap", "a.ma", ""}) {
    EXPECT_FALSE(HasMapExtension(name)) << name;
  }
}

}  // namespace
}  // namespace karvelo
