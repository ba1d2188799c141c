/*
 * Checks how Image::Load turns down what it cannot load: cut or damaged PNG and BMP files, an
 * empty file, plain text, a missing path and a directory. The good files are built in memory, cut
 * at chosen lengths and written to a temporary directory, and each failure is judged by its error
 * code, text and path. The uncut files are loaded too, which shows that the cuts cause the
 * failures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagekit/image.h"
#include "support/bmp_builder.h"
#include "support/png_inspect.h"
#include "support/result_detail.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

struct BadFile {
  std::string label;
  std::vector<uint8_t> bytes;
  std::string errorStart;  // the last-error text begins with this
};

// A length past the end gives the whole file, since n is clamped to the size.
std::vector<uint8_t> Cut(const std::vector<uint8_t>& bytes, size_t n) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size()))};
}

TEST(ImageLoad, BadFilesFailWithATextAndLeaveTheImageAlone) {
  testing::PngSource png;
  png.width = 20;
  png.height = 10;
  png.colourType = 3;
  png.bitDepth = 4;
  for (int i = 0; i < 16; ++i) png.plte.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  // Twenty pixels at 4 bits fill 10 bytes; 0x5A makes the indexes alternate between 5 and 10, both
  // inside the 16 entries.
  png.rows.assign(10, std::vector<uint8_t>(10, 0x5A));
  const std::vector<uint8_t> goodPng = testing::EncodePng(png);

  testing::BmpDesc bmp;
  bmp.width = 20;
  bmp.height = 10;
  bmp.bpp = 8;
  bmp.palette.assign(256, RgbQuad{1, 2, 3, 0});
  bmp.pixels = testing::PackIndexRows(std::vector<uint8_t>(200, 7), 20, 10, 8);
  const std::vector<uint8_t> goodBmp = testing::BuildBmp(bmp);

  testing::BmpDesc huge;
  huge.width = 100000;
  huge.height = 100000;
  huge.bpp = 24;
  std::vector<uint8_t> hugeBmp = testing::BuildBmp(huge);
  hugeBmp.resize(100, 0);

  std::vector<BadFile> cases = {
      {"empty", {}, "the file is empty"},
      {"text", {'P', 'N', 'G', ' ', 'n', 'o', 't'}, "Unknown or wrong format"},
      {"bmp 100000 x 100000 in 100 bytes", hugeBmp, "bmp: "},
  };
  // A PNG signature is 8 bytes long, so 4 bytes are not recognised while 8 already reach the
  // decoder. The end chunk takes 12 bytes: a cut of 5 lands inside it, a cut of 20 before it.
  for (size_t n : {size_t{4}, size_t{8}, size_t{30}, size_t{70}, goodPng.size() - 20, goodPng.size() - 5}) {
    const bool signatureOnly = n < 8;
    cases.push_back({"png cut at " + std::to_string(n), Cut(goodPng, n),
                     signatureOnly ? "Unknown or wrong format" : "png: "});
  }
  // The headers take 14 + 40 = 54 bytes and the palette 1024, so the fifth length stops halfway
  // through the 200 bytes of pixels.
  for (size_t n : {size_t{2}, size_t{14}, size_t{30}, size_t{54}, size_t{54 + 1024 + 100},
                   goodBmp.size() - 1}) {
    cases.push_back({"bmp cut at " + std::to_string(n), Cut(goodBmp, n), ""});
  }

  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir.File("bad");
    testing::WriteBytes(path, c.bytes);
    Image image;
    // The image holds a 3 x 3 bitmap beforehand, so that the width checked at the end shows
    // whether a failed load touched it.
    ASSERT_TRUE(image.Create(3, 3, 24).ok());
    const auto loaded1 = image.Load(path);
    EXPECT_FALSE(loaded1.ok());
    EXPECT_FALSE(Detail(loaded1).empty());
    EXPECT_EQ(Detail(loaded1).rfind(c.errorStart, 0), 0u) << Detail(loaded1);
    // EXPECT_FALSE above does not end the test, so error() is read only when there is an error.
    if (!loaded1.ok()) {
      EXPECT_EQ(loaded1.error().code, ErrorCode::kFormat) << Detail(loaded1);
      EXPECT_EQ(loaded1.error().path, path);
    }
    EXPECT_EQ(image.GetWidth(), 3u);
  }

  // The intact files load.
  for (const auto* good : {&goodPng, &goodBmp}) {
    testing::WriteBytes(dir.File("good"), *good);
    Image image;
    const auto loaded2 = image.Load(dir.File("good"));
    ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
    EXPECT_EQ(image.GetWidth(), 20u);
    EXPECT_EQ(image.GetHeight(), 10u);
  }
}

TEST(ImageLoad, RefusesWhatIsNotAFile) {
  testing::TempDir dir;
  struct Case {
    std::string path;
    ErrorCode code;
    const char* error;
  };
  const Case cases[] = {
      {dir.File("missing.png"), ErrorCode::kSystem,
       "cannot open the file: No such file or directory"},
      {dir.path().string(), ErrorCode::kRefused, "not a regular file"},
  };
  for (const auto& c : cases) {
    Image image;
    const auto loaded3 = image.Load(c.path);
    ASSERT_FALSE(loaded3.ok()) << c.path;
    EXPECT_EQ(Detail(loaded3), c.error) << c.path;
    EXPECT_EQ(loaded3.error().code, c.code) << c.path;
    EXPECT_EQ(loaded3.error().path, c.path);
  }
  Image image;
  testing::WriteBytes(dir.File("a.png"), {1});
  const auto loaded4 = image.Load(dir.File("a.png"), ImageFormat::kPng);
  EXPECT_FALSE(loaded4.ok());  // only recognition by content
}

}  // namespace
}  // namespace karvelo
