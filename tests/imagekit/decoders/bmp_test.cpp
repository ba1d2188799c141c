/*
 * Checks the BMP decoder against files built in memory, so that the right pixels are known before
 * anything is decoded. Indexed and Direct pair a file description with the pixels it must decode
 * to; BuildBmp turns the description into bytes, and LoadBytes passes them through a real file and
 * Image::Load. Further tests cover run-length streams, cut files, headers that promise too much,
 * bad offsets and the content test. Expected pixels are listed top row first, even where the file
 * stores its bottom row first.
 */
#include <gtest/gtest.h>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/bmp_builder.h"
#include "support/cut_files.h"
#include "support/decoder_test_util.h"

namespace karvelo::testing {
namespace {

constexpr uint32_t kW = 5;  // odd, so rows carry padding at every depth
constexpr uint32_t kH = 3;

// Green falls by one per entry, so up to 256 entries all differ and a wrong index shows up as a
// wrong colour. RgbQuad starts with blue: entry 2 is blue 14, green 253, red 7.
std::vector<RgbQuad> Palette(uint32_t n) {
  std::vector<RgbQuad> p;
  for (uint32_t i = 0; i < n; ++i) {
    p.push_back(RgbQuad{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i),
                        static_cast<uint8_t>(i * 3 + 1), 0});
  }
  return p;
}

// The remainder keeps each index inside a palette of n entries. With n = 3 the picture starts 1,
// 0, 2, 1; with n = 256 it runs 1, 6, 11 up to 71.
std::vector<uint8_t> Indices(uint32_t n) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < kW * kH; ++i) v.push_back(static_cast<uint8_t>((i * 5 + 1) % n));
  return v;
}

// With alpha, the values run from 15 to 239 over the 15 pixels. None is zero, which matters
// because the decoder drops an alpha plane that is zero everywhere.
std::vector<Rgba> Colours(bool withAlpha) {
  std::vector<Rgba> v;
  for (uint32_t i = 0; i < kW * kH; ++i) {
    v.push_back(Rgba{static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i * 13),
                     static_cast<uint8_t>(i * 29 % 256),
                     static_cast<uint8_t>(withAlpha ? i * 16 + 15 : 255)});
  }
  return v;
}

// What a channel stored in `bits` bits reads back as.
uint8_t Requantise(uint8_t v, int bits) {
  // Needs at least one bit, since zero bits would make max 0 and divide by it. Adding max / 2
  // rounds to the nearest value: 119 in five bits is stored as 14 and reads back as (14 * 255 +
  // 15) / 31 = 115.
  if (bits >= 8) return v;
  const uint32_t q = v >> (8 - bits);
  const uint32_t max = (1u << bits) - 1;
  return static_cast<uint8_t>((q * 255 + max / 2) / max);
}

Result<void> LoadBytes(const Bytes& bytes, Image& image) {
  ScratchDir dir;
  return image.Load(dir.Write("source.dat", bytes));
}

struct Variant {
  const char* name;
  BmpDesc desc;
  // Depth of the decoded image, which can differ from the file's: 2 bits become 4, and 16 or 32
  // bits become 24 with any alpha reported apart.
  uint32_t outBpp;
  std::vector<Rgba> expected;
  bool alpha;
};

Variant Indexed(const char* name, uint32_t headerSize, uint16_t bpp, uint32_t entries,
                uint32_t outBpp, bool topDown = false) {
  BmpDesc s;
  s.headerSize = headerSize;
  s.width = kW;
  // A negative height marks a file whose top row comes first. The packer gets the same flag, so
  // the expected pixels are the same for both row orders.
  s.height = topDown ? -static_cast<int32_t>(kH) : kH;
  s.bpp = bpp;
  s.palette = Palette(entries);
  // Zero stands for a full palette of 2^bpp entries. At 4 bits, 16 entries are written as 0 but 3
  // entries as 3.
  s.clrUsed = entries == (1u << bpp) ? 0 : entries;
  // The 12-byte core header has no field for a colour count, so a variant that uses it must bring
  // a full palette.
  if (headerSize == 12) s.clrUsed = 0;
  const auto idx = Indices(entries);
  s.pixels = PackIndexRows(idx, kW, kH, bpp, topDown);
  std::vector<Rgba> expected;
  for (uint8_t i : idx) expected.push_back({s.palette[i].red, s.palette[i].green, s.palette[i].blue, 255});
  return {name, s, outBpp, expected, false};
}

// The masks place the channels in the stored pixel and bits gives their widths, so the two must
// agree: 0x07E0 has six bits set, hence 6 for green in the 565 layout.
Variant Direct(const char* name, uint32_t headerSize, uint16_t bpp, uint32_t compression,
               std::array<uint32_t, 4> masks, std::array<int, 4> bits, bool topDown = false) {
  BmpDesc s;
  s.headerSize = headerSize;
  s.width = kW;
  s.height = topDown ? -static_cast<int32_t>(kH) : kH;
  s.bpp = bpp;
  s.compression = compression;
  s.masks = masks;
  const bool alpha = bits[3] > 0;
  const auto colours = Colours(alpha);
  s.pixels = PackColourRows(colours, kW, kH, bpp, masks, topDown);
  std::vector<Rgba> expected;
  for (const Rgba& c : colours) {
    // Alpha is compared without requantising, which holds only for an alpha channel of 8 bits, as
    // in the variants here. A layout with narrower alpha would need Requantise for it too.
    expected.push_back({Requantise(c.red, bits[0]), Requantise(c.green, bits[1]),
                        Requantise(c.blue, bits[2]), alpha ? c.alpha : uint8_t{255}});
  }
  return {name, s, 24, expected, alpha};
}

TEST(BmpDecoder, DecodesEveryHeaderDepthAndLayout) {
  const std::array<uint32_t, 4> k555{0x7C00, 0x03E0, 0x001F, 0};
  const std::array<uint32_t, 4> k565{0xF800, 0x07E0, 0x001F, 0};
  const std::array<uint32_t, 4> k888{0xFF0000, 0xFF00, 0xFF, 0};
  const std::array<uint32_t, 4> k8888{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  const std::array<uint32_t, 4> kAbgr{0xFF, 0xFF00, 0xFF0000, 0xFF000000};
  const std::vector<Variant> variants = {
      Indexed("1-bit", 40, 1, 2, 1),
      Indexed("2-bit widened to 4", 40, 2, 4, 4),
      Indexed("4-bit", 40, 4, 16, 4),
      Indexed("4-bit short palette", 40, 4, 3, 4),
      Indexed("8-bit", 40, 8, 256, 8),
      Indexed("8-bit short palette", 40, 8, 20, 8),
      Indexed("8-bit top-down", 40, 8, 256, 8, true),
      Indexed("8-bit OS/2 core header", 12, 8, 256, 8),
      Indexed("1-bit OS/2 core header", 12, 1, 2, 1),
      Indexed("4-bit OS/2 2.x header", 64, 4, 16, 4),
      Indexed("8-bit v5 header", 124, 8, 256, 8),
      Direct("24-bit", 40, 24, 0, k888, {8, 8, 8, 0}),
      Direct("24-bit top-down", 40, 24, 0, k888, {8, 8, 8, 0}, true),
      Direct("24-bit OS/2 core header", 12, 24, 0, k888, {8, 8, 8, 0}),
      Direct("16-bit plain is 555", 40, 16, 0, k555, {5, 5, 5, 0}),
      Direct("16-bit bitfields 555", 40, 16, 3, k555, {5, 5, 5, 0}),
      Direct("16-bit bitfields 565", 40, 16, 3, k565, {5, 6, 5, 0}),
      Direct("16-bit v4 565 top-down", 108, 16, 3, k565, {5, 6, 5, 0}, true),
      Direct("32-bit plain: fourth byte unused", 40, 32, 0, k888, {8, 8, 8, 0}),
      Direct("32-bit bitfields without alpha", 40, 32, 3, k888, {8, 8, 8, 0}),
      Direct("32-bit v5 bitfields with alpha", 124, 32, 3, k8888, {8, 8, 8, 8}),
      Direct("32-bit v4 bitfields, red in the low byte", 108, 32, 3, kAbgr, {8, 8, 8, 8}),
      Direct("32-bit alpha bitfields", 40, 32, 6, k8888, {8, 8, 8, 8}),
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    Image image;
    const Bytes file = BuildBmp(v.desc);
    const auto loaded1 = LoadBytes(file, image);
    ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
    EXPECT_EQ(image.GetWidth(), kW);
    EXPECT_EQ(image.GetHeight(), kH);
    EXPECT_EQ(image.BitsPerPixel(), v.outBpp);
    EXPECT_EQ(image.HasAlpha(), v.alpha);
    EXPECT_EQ(AllPixels(image), v.expected);
    if (image.BitsPerPixel() <= 8) {
      for (uint32_t i = 0; i < image.GetNumColors(); ++i) {
        // Entries the image has beyond the file's palette must be zero, so an index past a short
        // palette has a defined colour, black.
        const RgbQuad want = i < v.desc.palette.size() ? v.desc.palette[i] : RgbQuad{};
        EXPECT_EQ(image.GetPalette()[i], want) << "entry " << i;
      }
    }
  }
}

TEST(BmpDecoder, AlphaPlaneThatIsZeroEverywhereIsDropped) {
  BmpDesc s;
  s.headerSize = 124;
  s.width = 2;
  s.height = 2;
  s.bpp = 32;
  s.compression = 3;
  s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  // Each pixel is stored with alpha 0, which taken literally would make the picture invisible. The
  // decoder is expected to treat such a plane as unused and return opaque pixels.
  s.pixels = PackColourRows(std::vector<Rgba>(4, Rgba{10, 20, 30, 0}), 2, 2, 32, s.masks);
  Image image;
  const auto loaded2 = LoadBytes(BuildBmp(s), image);
  ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
  EXPECT_FALSE(image.HasAlpha());
  EXPECT_EQ(PixelAt(image, 1, 1), (Rgba{10, 20, 30, 255}));
}

TEST(BmpDecoder, Rle8RunsAbsoluteRunsDeltaAndEndOfLine) {
  // 6 × 4, bottom row first in the stream.
  const Bytes stream = {
      3,    7,                      // row 0: three 7s
      0,    0,                      // end of line
      0,    3,    1, 2, 3, 0,       // row 1: absolute 1 2 3 (+ pad)
      2,    9,                      // then two 9s
      0,    2,    1, 1,             // delta: right 1, up 1 -> (6, 2): off the row, ignored
      0,    0,                      // end of line -> row 3 (delta already moved to row 2)
      10,   5,                      // row 3: run longer than the row is cut at the edge
      0,    1};                     // end of bitmap
  BmpDesc s;
  s.width = 6;
  s.height = 4;
  s.bpp = 8;
  s.compression = 1;
  s.palette = Palette(16);
  s.clrUsed = 16;
  s.pixels = stream;
  Image image;
  const auto loaded3 = LoadBytes(BuildBmp(s), image);
  ASSERT_TRUE(loaded3.ok()) << Detail(loaded3);
  ASSERT_EQ(image.BitsPerPixel(), 8u);
  // Pixels the stream passes over keep index 0: the last one of the file's row 1, and the whole of
  // row 2, which the delta and the end of line skip. The run of ten fives fills only the six
  // pixels of row 3.
  const uint8_t want[4][6] = {// top row first
                              {5, 5, 5, 5, 5, 5},
                              {0, 0, 0, 0, 0, 0},
                              {1, 2, 3, 9, 9, 0},
                              {7, 7, 7, 0, 0, 0}};
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(IndexAt(image, x, y), want[y][x]) << x << "," << y;
}

TEST(BmpDecoder, Rle4RunsAlternateNibbles) {
  const Bytes stream = {
      5, 0x12,              // row 0: 1 2 1 2 1
      0, 0,                 // end of line
      0, 3, 0x34, 0x50,     // row 1: absolute 3 4 5 (2 bytes, already even)
      0, 2, 1, 0,           // delta right 1 -> x = 4
      1, 0xF0,              // one F
      0, 1};
  BmpDesc s;
  s.width = 5;
  s.height = 2;
  s.bpp = 4;
  s.compression = 2;
  s.palette = Palette(16);
  s.pixels = stream;
  Image image;
  const auto loaded4 = LoadBytes(BuildBmp(s), image);
  ASSERT_TRUE(loaded4.ok()) << Detail(loaded4);
  ASSERT_EQ(image.BitsPerPixel(), 4u);
  // The high nibble is drawn first. After 3 4 5 the position is x = 3; the delta moves it to 4, so
  // x = 3 stays 0 and the single pixel from 0xF0 is 15.
  const uint8_t want[2][5] = {{3, 4, 5, 0, 15}, {1, 2, 1, 2, 1}};
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(IndexAt(image, x, y), want[y][x]) << x << "," << y;
}

// Every cut of a valid file fails, inside the pixel data naming the row; only the last row's
// padding, or an RLE stream's final end of line, may be missing.
TEST(BmpDecoder, EveryCutFails) {
  const auto load = [](const Bytes& b, Image& image) { return LoadBytes(b, image); };
  const std::vector<Variant> sources = {
      Indexed("1-bit", 40, 1, 2, 1),
      Indexed("8-bit core", 12, 8, 256, 8),
      Direct("24-bit", 40, 24, 0, {0xFF0000, 0xFF00, 0xFF, 0}, {8, 8, 8, 0}),
      Direct("32-bit v5", 124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {8, 8, 8, 8})};
  for (const Variant& v : sources) {
    const Bytes full = BuildBmp(v.desc);
    // Bytes that only pad the last row to a multiple of four. Five pixels at 24 bits fill 15 bytes
    // of a 16-byte row, leaving 1; at 32 bits there are none.
    const size_t lastPadding = EffWidth(v.desc.bpp, kW) - (kW * v.desc.bpp + 7) / 8;
    // Offset 10 of the file header holds the position of the pixel data, which is where messages
    // must begin to name a row.
    ExpectEveryCutFails(v.name, full, {Le32At(full, 10), full.size() - lastPadding, 7}, load);
  }
  BmpDesc rle;
  rle.width = 8;
  rle.height = 8;
  rle.bpp = 8;
  rle.compression = 1;
  rle.palette = Palette(4);
  rle.clrUsed = 4;
  // Each row is a run of eight 3s and an end of line. Once the last run is read the picture is
  // complete, so its two-byte end of line is left out of the range that must fail.
  for (int row = 0; row < 8; ++row) rle.pixels.insert(rle.pixels.end(), {8, 3, 0, 0});
  const Bytes full = BuildBmp(rle);
  ExpectEveryCutFails("rle8", full, {Le32At(full, 10), full.size() - 2, 1}, load);
}

TEST(BmpDecoder, RefusesHeadersTheFileCannotBack) {
  struct Case {
    const char* name;
    int32_t width, height;
    uint16_t bpp;
    uint32_t compression;
  };
  // The sizes are chosen to strain the arithmetic as well as memory: 2^31 - 1 pixels of 4 bytes
  // overflow a 32-bit row size, and -2^31 has no positive counterpart in int32_t. For rle8, 46
  // bytes hold at most 23 runs of 255 pixels, 5865 out of ten billion.
  const Case cases[] = {
      {"100000 x 100000 uncompressed", 100000, 100000, 24, 0},
      {"100000 x 100000 rle8", 100000, 100000, 8, 1},
      {"30000 x 30000 rle4", 30000, 30000, 4, 2},
      {"width 2^31 - 1", 0x7FFFFFFF, 1, 32, 0},
      {"height -2^31", 1, INT32_MIN, 24, 0},
      {"zero width", 0, 10, 24, 0},
      {"zero height", 10, 0, 24, 0},
      {"unsupported depth", 4, 4, 7, 0},
      {"jpeg compression", 4, 4, 24, 4},
      {"rle8 with 4 bits", 4, 4, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpDesc s;
    s.width = c.width;
    s.height = c.height;
    s.bpp = c.bpp;
    s.compression = c.compression;
    // The file header takes 14 bytes and the info header 40, so the file is 100 bytes long before
    // any palette is added.
    s.pixels = Bytes(100 - 54, 0x11);
    if (c.bpp <= 8) s.clrUsed = 1, s.palette = Palette(1);
    const Bytes file = BuildBmp(s);
    Image image;
    const auto loaded5 = LoadBytes(file, image);
    EXPECT_FALSE(loaded5.ok());
    EXPECT_FALSE(Detail(loaded5).empty());
    EXPECT_FALSE(image.IsValid());
  }
}

TEST(BmpDecoder, ToleratesOutOfRangeIndicesAndBadPixelOffset) {
  BmpDesc s = Indexed("8-bit", 40, 8, 2, 8).desc;
  // Index 200 lies far outside the two-entry palette. The decoder keeps the index as stored, and
  // the colour looked up for it is opaque black.
  s.pixels = PackIndexRows(std::vector<uint8_t>(kW * kH, 200), kW, kH, 8);
  Image image;
  const auto loaded6 = LoadBytes(BuildBmp(s), image);
  ASSERT_TRUE(loaded6.ok()) << Detail(loaded6);
  EXPECT_EQ(IndexAt(image, 2, 1), 200);
  EXPECT_EQ(PixelAt(image, 2, 1), (Rgba{0, 0, 0, 255}));

  // Offsets 0 and 6 point into the headers and the last one far past the end. The decoder must
  // still find the pixels, whose first index is 1.
  for (uint32_t offset : {0u, 6u, 0xFFFFFFFFu}) {
    BmpDesc bad = Indexed("4-bit", 40, 4, 16, 4).desc;
    bad.pixelOffset = offset;
    Image fallback;
    const auto loaded7 = LoadBytes(BuildBmp(bad), fallback);
    ASSERT_TRUE(loaded7.ok()) << offset << Detail(loaded7);
    EXPECT_EQ(IndexAt(fallback, 0, 0), Indices(16)[0]);
  }
}

TEST(BmpDecoder, ContentTestNeedsSignatureAndKnownHeader) {
  Bytes good = BuildBmp(Indexed("1-bit", 40, 1, 2, 1).desc);
  EXPECT_TRUE(kBmpDecoder.test(good));
  Bytes wrongMagic = good;
  wrongMagic[1] = 'A';
  EXPECT_FALSE(kBmpDecoder.test(wrongMagic));
  Bytes wrongHeader = good;
  // Byte 14 is the low byte of the header's size field, right after the file header; 200 is not a
  // size the decoder knows.
  wrongHeader[14] = 200;
  EXPECT_FALSE(kBmpDecoder.test(wrongHeader));
  // Ten bytes hold the signature but end before the header size, so the test must refuse them
  // rather than read on.
  EXPECT_FALSE(kBmpDecoder.test(ByteView(good.data(), 10)));
}

}  // namespace
}  // namespace karvelo::testing
