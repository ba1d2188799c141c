/*
 * Checks in-place conversion of an image to another bit depth: down from 24 bits onto a given
 * palette, and up from 1 or 4 bits. Each test builds a small image, converts it and reads its
 * pixels back through the index, colour and alpha helpers. Going down, the expected index comes
 * from ReferenceNearest; going up, it comes from the formulas that built the image.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <random>

#include "imagekit/image.h"
#include "support/image_builders.h"
#include "support/result_detail.h"

namespace karvelo {
namespace {

using testing::AlphaAt;
using testing::ColourAt;
using testing::IndexAt;
using testing::ReferenceNearest;

TEST(DecreaseBpp, EveryPixelGetsTheOrderedSearchsAnswer) {
  // Random colours (many repeats, so the caches are exercised) onto coarse random palettes
  // with duplicate entries, at every depth the tiling run asks for.
  std::mt19937 random(7);
  for (uint32_t bpp : {4u, 5u, 6u, 8u}) {
    SCOPED_TRACE(bpp);
    std::array<RgbQuad, 256> palette{};
    for (auto& e : palette) {
      e = {static_cast<uint8_t>(random() % 8 * 36), static_cast<uint8_t>(random() % 8 * 36),
           static_cast<uint8_t>(random() % 8 * 36), static_cast<uint8_t>(random())};
    }
    Image image = testing::MakeRgbImage(203, 150, [&](uint32_t, uint32_t) {
      return RgbQuad{static_cast<uint8_t>(random() % 16 * 17), static_cast<uint8_t>(random() % 16 * 17),
                     static_cast<uint8_t>(random() % 16 * 17), 0};
    });
    // The conversion replaces the pixels in the image itself, so the 24-bit colours are copied out
    // first; without them there would be nothing to search for afterwards.
    Image original = testing::MakeRgbImage(203, 150, [&](uint32_t x, uint32_t y) { return ColourAt(image, x, y); });
    image.SetPixelsPerMeter(1000, 2000);
    ASSERT_TRUE(image.DecreaseBpp(bpp, palette.data()).ok());
    ASSERT_EQ(image.BitsPerPixel(), bpp == 4 ? 4u : 8u);
    // At 5 bits 32 entries are taken, and the other 224 of the 8-bit palette must be zero although
    // the source array holds colours there.
    const uint32_t taken = 1u << bpp;
    for (uint32_t i = 0; i < image.GetNumColors(); ++i) {
      ASSERT_EQ(image.GetPalette()[i], i < taken ? palette[i] : RgbQuad{}) << i;
    }
    EXPECT_EQ(image.GetHeader()->xPelsPerMeter, 1000);
    EXPECT_EQ(image.GetHeader()->yPelsPerMeter, 2000);
    for (uint32_t y = 0; y < 150; ++y) {
      for (uint32_t x = 0; x < 203; ++x) {
        // The search covers the bitmap's whole palette, zero entries included: at 5 bits a black
        // pixel gets index 32 when none of the 32 taken entries is black.
        ASSERT_EQ(IndexAt(image, x, y),
                  ReferenceNearest(image.GetPalette(), image.GetNumColors(), ColourAt(original, x, y)))
            << x << "," << y;
      }
    }
  }
}

TEST(DecreaseBpp, AlphaPlanePassesThrough) {
  Image image = testing::MakeRgbImage(5, 3, [](uint32_t x, uint32_t y) {
    return RgbQuad{static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 50), 0, 0};
  });
  ASSERT_TRUE(image.AlphaCreate().ok());
  // The plane holds one byte per pixel with no padding between rows, so 5 x 3 pixels are 15 bytes,
  // here 0 to 238.
  for (int i = 0; i < 15; ++i) image.GetAlpha()[i] = static_cast<uint8_t>(i * 17);
  std::array<RgbQuad, 256> palette{};
  palette[1] = {100, 100, 0, 0};
  ASSERT_TRUE(image.DecreaseBpp(4, palette.data()).ok());
  ASSERT_TRUE(image.HasAlpha());
  for (int i = 0; i < 15; ++i) EXPECT_EQ(image.GetAlpha()[i], i * 17);
}

TEST(IncreaseBpp, IndicesKeptOrColoursWithAlphaFromFourthBytes) {
  auto entry = [](uint32_t i) { return RgbQuad{uint8_t(i * 100), uint8_t(i + 1), uint8_t(7), 0}; };
  auto index = [](uint32_t x, uint32_t y) -> uint8_t { return (x + y) % 2; };
  {
    Image image = testing::MakePaletteImage(9, 4, 1, index, entry);
    ASSERT_TRUE(image.IncreaseBpp(4).ok());
    ASSERT_EQ(image.BitsPerPixel(), 4u);
    EXPECT_EQ(image.GetPalette()[1], entry(1));
    for (uint32_t i = 2; i < 16; ++i) EXPECT_EQ(image.GetPalette()[i], RgbQuad{});
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 9; ++x) ASSERT_EQ(IndexAt(image, x, y), index(x, y));
    }
    ASSERT_TRUE(image.IncreaseBpp(8).ok());
    EXPECT_EQ(image.GetNumColors(), 256u);
    EXPECT_EQ(IndexAt(image, 8, 3), index(8, 3));
  }
  // Zero in all the fourth bytes means no alpha plane, and one nonzero byte is enough to get one.
  for (bool opacity : {false, true}) {
    Image image = testing::MakePaletteImage(9, 4, 4, index, entry);
    if (opacity) image.GetPalette()[15].reserved = 1;  // unused by any pixel, still counts
    ASSERT_TRUE(image.IncreaseBpp(24).ok());
    EXPECT_EQ(image.HasAlpha(), opacity);
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 9; ++x) {
        ASSERT_EQ(ColourAt(image, x, y), entry(index(x, y)));
        if (opacity) {
          ASSERT_EQ(AlphaAt(image, x, y), 0);  // the used entries' fourth byte
        }
      }
    }
  }
}

}  // namespace
}  // namespace karvelo
