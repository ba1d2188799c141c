// World files: six numbers read whatever the locale, and the file found beside the source by
// the extensions tools give it, in any letter case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "geo/world_file.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

TEST(WorldFileTest, SixNumbersPlaceTheTopLeftPixelsCentre) {
  Result<PixelToModel> read = ParseWorldFile("10\r\n0.5\r\n-0.25\r\n-20\r\n1000.5\r\n+2e3\r\n");
  ASSERT_TRUE(read) << read.error().detail;
  // A, D, B, E, C, F; the corner of the top-left pixel lies half a pixel up and left.
  EXPECT_DOUBLE_EQ(read->a, 10);
  EXPECT_DOUBLE_EQ(read->d, 0.5);
  EXPECT_DOUBLE_EQ(read->b, -0.25);
  EXPECT_DOUBLE_EQ(read->e, -20);
  EXPECT_DOUBLE_EQ(read->c, 1000.5 - 0.5 * (10 - 0.25));
  EXPECT_DOUBLE_EQ(read->f, 2000 - 0.5 * (0.5 - 20));
}

TEST(WorldFileTest, WhatIsNotSixNumbersIsRefused) {
  const struct {
    const char* text;
    const char* detail;
  } rows[] = {
      {"", "the world file holds 0 numbers, not six"},
      {"1\n0\n0\n-1\n5\n", "the world file holds 5 numbers, not six"},
      {"1\n0\n0\n-1\n5\n6\n7\n", "the world file holds more than six numbers"},
      {"1\n0\n0\n-1\n5\nsix\n", "value 6 of the world file is not a number"},
      {"1,5\n0\n0\n-1\n5\n6\n", "value 1 of the world file is not a number"},
      {"1\n0\n0\n-1\nnan\n6\n", "value 5 of the world file is not a number"},
      {"1\n0\n0\n-1\n1e999\n6\n", "value 5 of the world file is not a number"},
      {"+\n0\n0\n-1\n5\n6\n", "value 1 of the world file is not a number"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    Result<PixelToModel> read = ParseWorldFile(row.text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ErrorCode::kFormat);
    EXPECT_EQ(read.error().detail, row.detail);
  }
}

TEST(WorldFileTest, TheWorldFileIsFoundInAnyLetterCase) {
  testing::TempDir dir;
  const auto touch = [&](const char* name) { testing::WriteText(dir.File(name), "1"); };
  touch("a.tif");
  EXPECT_FALSE(FindWorldFile(dir.File("a.tif")));
  touch("a.wld");
  EXPECT_EQ(FindWorldFile(dir.File("a.tif")), dir.File("a.wld"));
  touch("A.TFW");
  EXPECT_EQ(FindWorldFile(dir.File("a.tif")), dir.File("A.TFW"));
  // The source's own extension chooses: a .pgw is no TIFF's.
  touch("b.PNG");
  touch("b.tfw");
  EXPECT_FALSE(FindWorldFile(dir.File("b.PNG")));
  touch("b.pngw");
  EXPECT_EQ(FindWorldFile(dir.File("b.PNG")), dir.File("b.pngw"));
  touch("c.jpeg");
  touch("c.Jpegw");
  EXPECT_EQ(FindWorldFile(dir.File("c.jpeg")), dir.File("c.Jpegw"));
  // A folder by the name is no file.
  std::filesystem::create_directory(dir.path() / "d.gfw");
  touch("d.gif");
  EXPECT_FALSE(FindWorldFile(dir.File("d.gif")));
  touch("d.PRJ");
  EXPECT_EQ(FindBesideSource(dir.File("d.gif"), "prj"), dir.File("d.PRJ"));
}

}  // namespace
}  // namespace karvelo
