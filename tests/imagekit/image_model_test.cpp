/*
 * Checks the bitmap that Image keeps in memory: its header, zeroed palette and rows, the sizes it
 * refuses, palette copying and the life of the alpha plane. Create comes first, because the
 * palette and alpha calls work on the bitmap it makes. A further Create gives up the old bitmap
 * and its alpha plane even when the new size is refused.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imagekit/image.h"
#include "support/result_detail.h"

namespace karvelo {
namespace {

TEST(ImageCreate, RoundsDepthAndFillsHeader) {
  struct Case {
    uint32_t asked, bits, colours;
  };
  // The depth asked for is rounded up to the next of 1, 4, 8 and 24, so 2 gives 4 and 9 gives 24;
  // 0 becomes 1, and 32 comes down to 24.
  const Case cases[] = {{0, 1, 2}, {1, 1, 2}, {2, 4, 16}, {4, 4, 16}, {5, 8, 256},
                        {8, 8, 256}, {9, 24, 0}, {24, 24, 0}, {32, 24, 0}};
  for (const auto& c : cases) {
    Image image;
    const Result<uint8_t*> made = image.Create(13, 7, c.asked);
    ASSERT_TRUE(made.ok()) << c.asked;
    uint8_t* bits = *made;
    const BitmapInfoHeader* h = image.GetHeader();
    EXPECT_EQ(h->size, 40u);
    EXPECT_EQ(h->width, 13);
    EXPECT_EQ(h->height, 7);
    EXPECT_EQ(h->planes, 1);
    EXPECT_EQ(h->bitCount, c.bits);
    EXPECT_EQ(h->compression, 0u);
    EXPECT_EQ(h->xPelsPerMeter, 3780);
    EXPECT_EQ(h->yPelsPerMeter, 3780);
    EXPECT_EQ(h->clrUsed, c.colours);
    EXPECT_EQ(h->clrImportant, 0u);
    // Rows are padded to four bytes: 13 pixels at 24 bits need 39 bytes and take 40, which makes
    // sizeImage 280 for 7 rows.
    const uint32_t eff = static_cast<uint32_t>(EffWidth(c.bits, 13));
    EXPECT_EQ(image.RowBytes(), eff);
    EXPECT_EQ(h->sizeImage, eff * 7);
    EXPECT_EQ(image.GetNumColors(), c.colours);
    EXPECT_EQ(image.GetPaletteSize(), c.colours * 4);
    const PixelView view = image.Pixels();
    EXPECT_EQ(bits, view.pixels.data());
    EXPECT_EQ(view.pixels.size(), size_t{eff} * 7);
    EXPECT_EQ(view.rowBytes, eff);
    EXPECT_EQ(view.palette.size(), c.colours);
    EXPECT_EQ(view.palette.data(), image.GetPalette());
    // Rows count from 0, so 6 is the last of the 7, and asking for row 7 gives null instead of a
    // pointer past the end.
    EXPECT_EQ(image.GetBits(6), bits + 6 * eff);
    EXPECT_EQ(image.GetBits(7), nullptr);
    EXPECT_EQ(image.GetPalette() == nullptr, c.colours == 0);
    // Palette and rows are all zero.
    for (const RgbQuad& entry : view.palette) ASSERT_EQ(entry, RgbQuad{});
    for (uint8_t byte : view.pixels) ASSERT_EQ(byte, 0);
  }
}

TEST(ImageCreate, RefusesWithTheseTexts) {
  struct Case {
    uint32_t w, h, bpp;
    ErrorCode code;
    const char* error;
  };
  // Sizes in the texts are rounded up and count a little more than the pixels: 2147483648 pixels
  // at 1 bit are exactly 256 MiB and are reported as 257.
  const Case cases[] = {
      {0, 5, 8, ErrorCode::kRefused, "width and height must be greater than zero"},
      {5, 0, 8, ErrorCode::kRefused, "width and height must be greater than zero"},
      {100000, 100000, 24, ErrorCode::kLimit,  // 30 GB: past 32 bits
       "a bitmap of 100000 x 100000 pixels at 24 bits (28611 MiB) is more than "
       "one bitmap may hold"},
      {0x80000000u, 1, 1, ErrorCode::kLimit,  // width past int32
       "a bitmap of 2147483648 x 1 pixels at 1 bits (257 MiB) is more than one "
       "bitmap may hold"},
      {1, 0x80000000u, 1, ErrorCode::kLimit,
       "a bitmap of 1 x 2147483648 pixels at 1 bits (8193 MiB) is more than one "
       "bitmap may hold"},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 24, ErrorCode::kLimit,
       "a bitmap of 4294967295 x 4294967295 pixels at 24 bits (17592186032129 MiB) "
       "is more than one bitmap may hold"},
  };
  for (const auto& c : cases) {
    Image image;
    // The image starts with a bitmap and an alpha plane, so the checks at the end can tell that
    // both are gone after the refusal.
    ASSERT_TRUE(image.Create(4, 4, 8).ok());
    ASSERT_TRUE(image.AlphaCreate().ok());
    const Result<uint8_t*> made = image.Create(c.w, c.h, c.bpp);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code, c.code);
    EXPECT_EQ(made.error().detail, c.error);
    EXPECT_FALSE(image.IsValid());  // the old bitmap is released first
    EXPECT_FALSE(image.HasAlpha());
  }
}

TEST(ImagePalette, SetPaletteCopiesAtMostThePaletteSize) {
  RgbQuad entries[20];
  for (int i = 0; i < 20; ++i) entries[i] = {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), uint8_t(i + 3)};
  Image image;
  ASSERT_TRUE(image.Create(2, 2, 4).ok());
  // The count limits the copy too: entries 0 to 2 are set, and entry 3 keeps the zero it got from
  // Create.
  image.SetPalette(entries, 3);
  EXPECT_EQ(image.GetPalette()[2], entries[2]);
  EXPECT_EQ(image.GetPalette()[3], RgbQuad{});
  image.SetPalette(entries, 20);  // 16 entries only
  EXPECT_EQ(image.GetPalette()[15], entries[15]);

  Image rgb;
  ASSERT_TRUE(rgb.Create(2, 2, 24).ok());
  rgb.SetPalette(entries, 20);  // nothing to copy into
  EXPECT_EQ(rgb.GetPalette(), nullptr);
}

TEST(ImagePalette, SetPaletteForgetsTheLastColour) {
  Image image;
  ASSERT_TRUE(image.Create(1, 1, 4).ok());
  RgbQuad palette[16] = {};
  palette[3] = {10, 10, 10, 0};
  image.SetPalette(palette, 16);
  EXPECT_EQ(image.GetNearestIndex({10, 10, 10, 0}), 3);
  palette[1] = {10, 10, 10, 0};
  // The same colour now also stands at index 1, and the lower index wins a tie. An answer
  // remembered from the first search would still say 3, so SetPalette has to drop it.
  image.SetPalette(palette, 16);
  EXPECT_EQ(image.GetNearestIndex({10, 10, 10, 0}), 1);
}

TEST(ImageAlpha, CreateDeleteAndDestroy) {
  Image image;
  // No bitmap exists yet, so there is no size to give the plane and the call fails.
  EXPECT_FALSE(image.AlphaCreate());
  ASSERT_TRUE(image.Create(3, 2, 24).ok());
  ASSERT_TRUE(image.AlphaCreate().ok());
  // A new plane is fully opaque, one byte for each of the 3 x 2 pixels.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(image.GetAlpha()[i], 255);
  image.AlphaDelete();
  EXPECT_FALSE(image.HasAlpha());
  // A second plane is made so that Destroy has one to release along with the bitmap.
  ASSERT_TRUE(image.AlphaCreate().ok());
  EXPECT_TRUE(image.Destroy());
  EXPECT_FALSE(image.IsValid());
  EXPECT_FALSE(image.HasAlpha());
  EXPECT_EQ(image.GetWidth(), 0u);
  EXPECT_EQ(image.GetBits(0), nullptr);
  EXPECT_TRUE(image.Create(1, 1, 1).ok());  // still usable
}

}  // namespace
}  // namespace karvelo
