/*
 * Saves an image as PNG and compares the file with the in-memory image at three levels: chunk
 * order, header and ancillary fields, then decoded pixels. The expected values are derived from
 * the image's depth and alpha, and InspectPng supplies the actual ones. Fatal checks guard the
 * steps that later ones depend on.
 */
#include "support/png_expect.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/image_builders.h"
#include "support/png_inspect.h"
#include "support/result_detail.h"

namespace karvelo::testing {

namespace {
const std::vector<std::string> kPaletteChunks = {"IHDR", "PLTE", "bKGD", "pHYs", "IDAT", "IEND"};
const std::vector<std::string> kRgbChunks = {"IHDR", "bKGD", "pHYs", "IDAT", "IEND"};
// 0x0EC4 is 3780 for both axes; the final 1 sets the unit to the metre.
const std::vector<uint8_t> kPhys = {0, 0, 0x0E, 0xC4, 0, 0, 0x0E, 0xC4, 1};
// bKGD holds 16-bit samples even at 8-bit depth, so white is 0, 255 per channel.
const std::vector<uint8_t> kWhite16 = {0, 255, 0, 255, 0, 255};
}  // namespace

void ExpectSavedExactly(Image& image, const std::string& path, size_t expectedPlte) {
  const Result<void> saved = image.Save(path, ImageFormat::kPng);
  ASSERT_TRUE(saved.ok()) << Detail(saved);
  std::string error;
  const auto png = InspectPng(path, &error);
  ASSERT_TRUE(png) << error;
  const bool palette = image.BitsPerPixel() <= 8;
  const bool alpha = image.HasAlpha();
  // A palette image with alpha still needs PLTE in the file, although its colour type is 6.
  const auto& chunks = palette ? kPaletteChunks : kRgbChunks;
  EXPECT_EQ(CollapseIdat(png->chunks), chunks);
  EXPECT_TRUE(PngcheckAccepts(path, chunks));
  EXPECT_EQ(png->width, image.GetWidth());
  EXPECT_EQ(png->height, image.GetHeight());
  EXPECT_EQ(png->interlace, 0);
  // 6 is RGBA, 3 palette, 2 RGB; alpha takes precedence over the palette.
  EXPECT_EQ(png->colourType, alpha ? 6 : palette ? 3 : 2);
  EXPECT_EQ(png->bitDepth, alpha || !palette ? 8 : static_cast<int>(image.BitsPerPixel()));
  EXPECT_EQ(png->phys, kPhys);
  if (png->colourType == 3) {
    EXPECT_EQ(png->bkgd, std::vector<uint8_t>{0});
  } else {
    EXPECT_EQ(png->bkgd, kWhite16);
  }
  // Fatal, because the loop below indexes `plte` up to expectedPlte.
  ASSERT_EQ(png->plte.size(), expectedPlte);
  for (size_t i = 0; i < expectedPlte; ++i) {
    const RgbQuad& e = image.GetPalette()[i];
    EXPECT_EQ(png->plte[i], (std::array<uint8_t, 3>{e.red, e.green, e.blue})) << i;
  }
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    for (uint32_t x = 0; x < image.GetWidth(); ++x) {
      uint32_t expected;
      if (png->colourType == 3) {
        expected = IndexAt(image, x, y);
      } else {
        // With alpha, a palette image is saved as true colour, so its indices are looked up before
        // comparing.
        const RgbQuad c =
            palette ? image.GetPalette()[IndexAt(image, x, y)] : ColourAt(image, x, y);
        expected = PackRgba(c, alpha ? AlphaAt(image, x, y) : 255);
      }
      // Stops at the first wrong pixel, so one error does not flood the log.
      ASSERT_EQ(png->At(x, y), expected) << x << "," << y;
    }
  }
}

}  // namespace karvelo::testing
