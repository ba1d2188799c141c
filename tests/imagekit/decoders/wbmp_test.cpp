/*
 * These tests write WBMP files built in memory to a scratch directory and load them through Image,
 * checking pixels, palette and error text. They also call the decoder's content test directly,
 * because the format has no signature and recognition rests on the header and file length being
 * consistent.
 */
#include <gtest/gtest.h>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/decoder_test_util.h"
#include "support/raster_builders.h"

namespace karvelo::testing {
namespace {

Result<void> LoadBytes(const Bytes& bytes, Image& image, const char* name = "source.wbmp") {
  ScratchDir dir;
  return image.Load(dir.Write(name, bytes));
}

Bytes Rows(uint32_t width, uint32_t height) {
  const uint32_t rowBytes = (width + 7) / 8;
  Bytes rows(rowBytes * height);
  // Bits beyond the width are left set at random, so a 13-pixel row also carries 3 stray bits.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + 5);
  return rows;
}

TEST(WbmpDecoder, DecodesOneBitRowsWithMultiByteSizes) {
  for (uint32_t width : {1u, 13u, 200u}) {  // 200 needs a two-byte integer
    SCOPED_TRACE(width);
    const uint32_t height = 3;
    const Bytes rows = Rows(width, height);
    Image image;
    const auto loaded1 = LoadBytes(BuildWbmp(width, height, rows), image, "renamed.bmp");
    ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
    EXPECT_EQ(image.GetWidth(), width);
    EXPECT_EQ(image.GetHeight(), height);
    EXPECT_EQ(image.BitsPerPixel(), 1u);
    EXPECT_EQ(image.GetPalette()[0], (RgbQuad{0, 0, 0, 0}));
    EXPECT_EQ(image.GetPalette()[1], (RgbQuad{255, 255, 255, 0}));
    const uint32_t rowBytes = (width + 7) / 8;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        ASSERT_EQ(IndexAt(image, x, y), (rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1) << x << "," << y;
  }
}

TEST(WbmpDecoder, StrictTestRefusesAnythingElse) {
  const Bytes good = BuildWbmp(13, 3, Rows(13, 3));
  EXPECT_TRUE(kWbmpDecoder.test(good));
  Bytes extra = good;
  extra.push_back(0);
  Bytes type1 = good;
  type1[0] = 1;
  Bytes extHeader = good;
  extHeader[1] = 0x80;
  // 0x80 13 also decodes to width 13 and the length fits, so only the needless leading group can
  // cause the refusal.
  Bytes leadingZeroGroup = {0, 0, 0x80, 13, 3};
  leadingZeroGroup.resize(5 + 6);
  Bytes zeroWidth = BuildWbmp(0, 3, {});
  Bytes endless = {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1};
  for (const Bytes& b : {extra, type1, extHeader, leadingZeroGroup, zeroWidth, endless}) {
    EXPECT_FALSE(kWbmpDecoder.test(b));
    Image image;
    const auto loaded2 = LoadBytes(b, image);
    EXPECT_FALSE(loaded2.ok());
    EXPECT_FALSE(Detail(loaded2).empty());
  }
}

// A file shorter than its rows is a WBMP cut short, and says so, naming the first row missing.
TEST(WbmpDecoder, CutShortIsRecognisedAndRefused) {
  const Bytes good = BuildWbmp(13, 3, Rows(13, 3));  // 2 bytes a row after a 4-byte header
  // After the header, 4 and 5 bytes leave row 0 incomplete, 6 leaves row 1 and 9 leaves row 2.
  for (size_t keep : {4u, 5u, 6u, 9u}) {
    SCOPED_TRACE(keep);
    const Bytes cut(good.begin(), good.begin() + static_cast<long>(keep));
    EXPECT_TRUE(kWbmpDecoder.test(cut));
    Image image;
    const auto loaded3 = LoadBytes(cut, image);
    EXPECT_FALSE(loaded3.ok());
    EXPECT_EQ(Detail(loaded3),
              "wbmp: the source ends early at row " + std::to_string((keep - 4) / 2));
  }
}

}  // namespace
}  // namespace karvelo::testing
