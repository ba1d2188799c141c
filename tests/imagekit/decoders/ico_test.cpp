/*
 * Checks how the icon decoder picks one picture out of a file with several, turns mask bits or
 * alpha bytes into an alpha plane, and reacts to broken input. Tests build entries in memory with
 * FlatIcon or PngOf, wrap them with BuildIco and pass the bytes to LoadBytes, which goes through a
 * scratch file and Image::Load. Size, depth and pixels of the result are compared with the values
 * the entries were built from. ContentTest instead calls kIcoDecoder.test on the bytes directly.
 */
#include <gtest/gtest.h>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/cut_files.h"
#include "support/decoder_test_util.h"
#include "support/raster_builders.h"
#include "support/temp_dir.h"

namespace karvelo::testing {
namespace {

Result<void> LoadBytes(const Bytes& bytes, Image& image, const char* name = "source.ico") {
  // The directory object must outlive the load; the result is computed before dir goes out of
  // scope.
  ScratchDir dir;
  return image.Load(dir.Write(name, bytes));
}

// A flat icon image of one colour (palette entry 1 for palette depths), mask all opaque
// unless given.
Bytes FlatIcon(uint32_t w, uint32_t h, uint16_t bpp, Rgba colour, std::vector<uint8_t> mask = {}) {
  BmpDesc s;
  s.width = static_cast<int32_t>(w);
  s.height = static_cast<int32_t>(h);
  s.bpp = bpp;
  if (bpp <= 8) {
    // The palette has 2^bpp entries, so index 1 exists even at 1 bit. The other entries stay zero,
    // so a wrongly unpacked index shows up as a wrong colour.
    s.palette.assign(1u << bpp, RgbQuad{});
    s.palette[1] = RgbQuad{colour.blue, colour.green, colour.red, 0};
    s.pixels = PackIndexRows(std::vector<uint8_t>(w * h, 1), w, h, bpp);
  } else {
    // The masks are red, green, blue, alpha: at 32 bits the top byte of each pixel carries
    // colour.alpha, which the alpha tests rely on.
    s.pixels = PackColourRows(std::vector<Rgba>(w * h, colour), w, h, bpp, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
  }
  if (mask.empty()) mask.assign(w * h, 0);
  return IconDib(s, mask);
}

// Makes the PNG with the library's own encoder by saving an image and reading the file back, so a
// failure in saving also shows up here. An empty result means the bitmap could not be created, and
// the test is already marked as failed.
Bytes PngOf(uint32_t w, uint32_t h, Rgba colour) {
  Image image;
  if (!image.Create(w, h, 24).ok() || !image.AlphaCreate().ok()) {
    ADD_FAILURE() << "no bitmap of " << w << " x " << h;
    return {};
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Pixels are stored blue, green, red, 3 bytes each, while alpha sits in a separate plane of
      // one byte per pixel, indexed y * w + x.
      uint8_t* p = image.GetBits(y) + 3 * x;
      p[0] = colour.blue, p[1] = colour.green, p[2] = colour.red;
      image.GetAlpha()[y * w + x] = colour.alpha;
    }
  ScratchDir dir;
  const std::string path = (dir.path() / "entry.png").string();
  const auto loaded1 = image.Save(path, ImageFormat::kPng);
  EXPECT_TRUE(loaded1.ok());
  return ReadBytes(path);
}

TEST(IcoDecoder, ChoosesLargestThenDeepestByTheImagesThemselves) {
  const Rgba red{200, 0, 0, 255}, green{0, 200, 0, 255}, blue{0, 0, 200, 255}, gray{90, 90, 90, 255};
  struct Case {
    const char* name;
    std::vector<IconEntry> entries;
    uint32_t width, bpp;
    Rgba colour;
  };
  // Every expected picture is square, so one width serves for both dimensions. A 32-bit entry is
  // expected as 24 bits per pixel, because its fourth byte moves to the alpha plane. In the third
  // case the directory claims 16 x 16 for an image whose own header says 48 x 48; the real size
  // must win over the 32 x 32 entry.
  const Case cases[] = {
      {"largest wins",
       {{FlatIcon(16, 16, 8, red), 16, 16, 8}, {FlatIcon(32, 32, 4, green), 32, 32, 4}},
       32, 4, green},
      {"deepest among equal sizes, in any order",
       {{FlatIcon(32, 32, 8, red), 32, 32, 8}, {FlatIcon(32, 32, 32, blue), 32, 32, 32},
        {FlatIcon(32, 32, 24, green), 32, 32, 24}, {FlatIcon(16, 16, 32, gray), 16, 16, 32}},
       32, 24, blue},
      {"directory fields that lie are ignored",
       {{FlatIcon(48, 48, 1, red), 16, 16, 32}, {FlatIcon(32, 32, 32, green), 0, 0, 32}},
       48, 1, red},
      {"png entry", {{FlatIcon(16, 16, 32, red), 16, 16, 32}, {PngOf(64, 64, blue), 64, 64, 32}},
       64, 24, blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    // The file name claims another format, so the load succeeds only if the content selects the
    // decoder.
    const auto loaded2 = LoadBytes(BuildIco(c.entries), image, "renamed.pcx");
    ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
    EXPECT_EQ(image.GetWidth(), c.width);
    EXPECT_EQ(image.GetHeight(), c.width);
    EXPECT_EQ(image.BitsPerPixel(), c.bpp);
    EXPECT_EQ(PixelAt(image, c.width - 1, 0), c.colour);
  }
}

// A mask bit of 1 means transparent, 0 opaque. The width of 5 leaves each mask row with unused
// bits, so row padding is exercised too.
TEST(IcoDecoder, AndMaskAndAlphaByteBecomeTheAlphaPlane) {
  const std::vector<uint8_t> mask = {1, 0, 0, 1, 0,  //
                                     0, 1, 0, 0, 0,  //
                                     0, 0, 0, 0, 1};
  // 32 bits is left out of the loop because such pixels have an alpha byte of their own, covered
  // further down.
  for (uint16_t bpp : {1, 4, 8, 24}) {
    SCOPED_TRACE(bpp);
    Image image;
    const auto loaded3 =
        LoadBytes(BuildIco({{FlatIcon(5, 3, bpp, {10, 20, 30, 255}, mask), 5, 3, bpp}}), image);
    ASSERT_TRUE(loaded3.ok()) << Detail(loaded3);
    EXPECT_EQ(image.BitsPerPixel(), bpp == 24 ? 24u : bpp);
    ASSERT_TRUE(image.HasAlpha());
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 5; ++x)
        EXPECT_EQ(PixelAt(image, x, y), (Rgba{10, 20, 30, static_cast<uint8_t>(mask[y * 5 + x] ? 0 : 255)}));
  }
  Image opaque;
  const auto loaded4 = LoadBytes(BuildIco({{FlatIcon(5, 3, 8, {1, 2, 3, 255}), 5, 3, 8}}), opaque);
  ASSERT_TRUE(loaded4.ok());
  EXPECT_FALSE(opaque.HasAlpha()) << "an all-opaque mask adds no plane";

  // Pixel (0, 0) has mask bit 1, which would give alpha 0, yet the stored 77 must survive.
  Image alphaByte;
  const auto loaded5 =
      LoadBytes(BuildIco({{FlatIcon(5, 3, 32, {1, 2, 3, 77}, mask), 5, 3, 32}}), alphaByte);
  ASSERT_TRUE(loaded5.ok());
  EXPECT_EQ(PixelAt(alphaByte, 0, 0), (Rgba{1, 2, 3, 77})) << "the fourth byte wins over the mask";

  // With no nonzero alpha byte in the whole image the mask decides: bit 1 at (0, 0) gives 0, bit 0
  // at (1, 0) gives 255.
  Image zeroAlpha;
  const auto loaded6 =
      LoadBytes(BuildIco({{FlatIcon(5, 3, 32, {1, 2, 3, 0}, mask), 5, 3, 32}}), zeroAlpha);
  ASSERT_TRUE(loaded6.ok());
  EXPECT_EQ(PixelAt(zeroAlpha, 0, 0), (Rgba{1, 2, 3, 0}));
  EXPECT_EQ(PixelAt(zeroAlpha, 1, 0), (Rgba{1, 2, 3, 255})) << "fourth byte 0 everywhere: the mask";
}

// An entry the decoder cannot read gives way to the next best; one whose data ends early is
// damage and fails the icon, naming the row.
TEST(IcoDecoder, CursorsFallBackToTheNextEntryButNotPastDamage) {
  const Bytes good = FlatIcon(8, 8, 4, {5, 6, 7, 255});
  // The larger entry is the preferred one, so a final width of 8 proves that the decoder moved on
  // to the second.
  Bytes unsupported = FlatIcon(32, 32, 8, {9, 9, 9, 255});
  unsupported[16] = 7;  // compression 7: none the decoder reads
  Image image;
  const auto loaded7 = LoadBytes(BuildIco({{unsupported, 32, 32, 8}, {good, 8, 8, 4}}, 2), image);
  ASSERT_TRUE(loaded7.ok()) << Detail(loaded7);
  EXPECT_EQ(image.GetWidth(), 8u);

  Bytes cut = FlatIcon(32, 32, 8, {9, 9, 9, 255});
  // The entry has a 40-byte header, 1024 palette bytes, 1024 pixel bytes and 128 mask bytes, 2216
  // in all. Half is 1108, which leaves 44 pixel bytes: one full row of 32 and part of the next.
  // The cut therefore falls in the rows, not in the header.
  cut.resize(cut.size() / 2);
  Image damaged;
  const auto loaded8 = LoadBytes(BuildIco({{cut, 32, 32, 8}, {good, 8, 8, 4}}, 2), damaged);
  EXPECT_FALSE(loaded8.ok());
  EXPECT_NE(Detail(loaded8).find("ico: the source ends early at row "), std::string::npos)
      << Detail(loaded8);
}

TEST(IcoDecoder, DamagedFilesFailCleanly) {
  const Bytes full = BuildIco({{FlatIcon(16, 16, 8, {1, 2, 3, 255}), 16, 16, 8},
                               {FlatIcon(32, 32, 32, {4, 5, 6, 255}), 32, 32, 32}});
  ExpectEveryCutFails("two icons", full, {.step = 29, .mayDecode = true},
                      [](const Bytes& b, Image& image) { return LoadBytes(b, image); });
  Bytes huge = BuildIco({{FlatIcon(16, 16, 8, {1, 2, 3, 255}), 16, 16, 8}});
  // The offset skips the 6-byte file header, one 16-byte directory entry and the first 4 bytes of
  // the DIB header. Width is little-endian, so setting bytes 0 and 2 to 0xFF and 0x7F gives
  // 8,323,327 pixels.
  huge[6 + 16 + 4] = 0xFF;  // DIB width 0x7F00FF
  huge[6 + 16 + 6] = 0x7F;
  Image image;
  const auto loaded10 = LoadBytes(huge, image);
  EXPECT_FALSE(loaded10.ok());
  EXPECT_FALSE(Detail(loaded10).empty());
}

TEST(IcoDecoder, ContentTest) {
  const Bytes ico = BuildIco({{FlatIcon(4, 4, 1, {}), 4, 4, 1}});
  EXPECT_TRUE(kIcoDecoder.test(ico));
  // Each copy spoils one field of a file that was just accepted: the type at offset 2, the entry
  // count at offset 4, then the image offset at byte 12 of the entry.
  Bytes badType = ico;
  badType[2] = 3;
  EXPECT_FALSE(kIcoDecoder.test(badType));
  Bytes noEntries = ico;
  noEntries[4] = 0;
  EXPECT_FALSE(kIcoDecoder.test(noEntries));
  Bytes offsetOutside = ico;
  // Byte 2 of the little-endian offset adds 0x100000, far past the end of this small file.
  offsetOutside[6 + 12 + 2] = 0x10;
  EXPECT_FALSE(kIcoDecoder.test(offsetOutside));
}

}  // namespace
}  // namespace karvelo::testing
