/*
 * Checks TGA decoding across true-colour, colour-mapped and gray files, with and without
 * run-length coding, for several depths and origins. TrueColour, Mapped and Gray each return a
 * file description with the pixels it must decode to; Colour is the common source of both.
 * FileOrder puts the pixels in the order the file stores them, while the expected list always runs
 * from the top left. Variants feeds the same set to the decoding test and the cut test, and the
 * header test spoils one accepted file in several ways.
 */
#include <gtest/gtest.h>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/cut_files.h"
#include "support/decoder_test_util.h"
#include "support/raster_builders.h"

namespace karvelo::testing {
namespace {

constexpr uint16_t kW = 5;
constexpr uint16_t kH = 3;

Result<void> LoadBytes(const Bytes& bytes, Image& image, const char* name = "source.tga") {
  ScratchDir dir;
  return image.Load(dir.Write(name, bytes));
}

Rgba Colour(uint32_t i) {
  // Some neighbours repeat so that RLE runs appear, also across rows.
  const uint32_t k = (i % 4 == 3) ? i - 1 : i;
  return {static_cast<uint8_t>(k * 40), static_cast<uint8_t>(255 - k * 9),
          static_cast<uint8_t>(k * 13 + 7), static_cast<uint8_t>(k % 2 ? 255 : 0)};
}

// What is left of a channel after storage in 5 bits: the top 3 bits are repeated at the bottom so
// that full white stays 255. 200 becomes 25, then 200 | 6 = 206.
uint8_t Five(uint8_t v) {
  const uint32_t q = v >> 3;
  return static_cast<uint8_t>((q << 3) | (q >> 2));
}

void Encode(Bytes& out, Rgba c, uint8_t depth) {
  if (depth == 15 || depth == 16) {
    // Five bits each of blue, green and red from the bottom, with alpha in bit 15. Red 200, green
    // 100, blue 50, opaque gives 0xE586.
    const uint32_t v =
        (c.blue >> 3) | ((c.green >> 3) << 5) | ((c.red >> 3) << 10) | (c.alpha ? 0x8000 : 0);
    Put16(out, v);
    return;
  }
  out.insert(out.end(), {c.blue, c.green, c.red});
  if (depth == 32) out.push_back(c.alpha);
}

// File order: rows from the bottom unless top-down, pixels right to left when mirrored.
std::vector<uint32_t> FileOrder(uint8_t descriptor) {
  std::vector<uint32_t> order;
  for (uint32_t r = 0; r < kH; ++r) {
    const uint32_t y = (descriptor & 0x20) ? r : kH - 1 - r;
    for (uint32_t k = 0; k < kW; ++k)
      order.push_back(y * kW + ((descriptor & 0x10) ? kW - 1 - k : k));
  }
  return order;
}

struct Variant {
  const char* name;
  TgaDesc desc;
  uint32_t bpp;
  std::vector<Rgba> expected;
  bool alpha;
};

Variant TrueColour(const char* name, uint8_t depth, uint8_t descriptor, bool rle) {
  TgaDesc s;
  // Adding 8 to an image type selects its run-length form: 2 becomes 10, and below 1 becomes 9 and
  // 3 becomes 11.
  s.imageType = rle ? 10 : 2;
  s.width = kW;
  s.height = kH;
  s.depth = depth;
  s.descriptor = descriptor;
  // Rounds up to whole bytes, so 15 bits takes 2 like 16 bits. Runs are counted in whole pixels,
  // so TgaRle needs this size.
  const uint32_t bytes = (depth + 7) / 8;
  Bytes pixels;
  for (uint32_t i : FileOrder(descriptor)) Encode(pixels, Colour(i), depth);
  s.data = rle ? TgaRle(pixels, bytes) : pixels;
  // The low four descriptor bits give the number of alpha bits. When they are 0 the stored alpha
  // is ignored and the picture is opaque, even at 32 bits.
  const bool alpha = (descriptor & 0x0F) != 0;
  std::vector<Rgba> expected;
  for (uint32_t i = 0; i < kW * kH; ++i) {
    Rgba c = Colour(i);
    if (depth <= 16) c = {Five(c.red), Five(c.green), Five(c.blue), c.alpha};
    if (!alpha) c.alpha = 255;
    expected.push_back(c);
  }
  return {name, s, 24, expected, alpha};
}

Variant Mapped(const char* name, uint8_t mapBits, uint16_t first, bool rle) {
  TgaDesc s;
  s.imageType = rle ? 9 : 1;
  s.mapType = 1;
  s.mapFirst = first;
  s.mapLength = 8;
  s.mapBits = mapBits;
  s.width = kW;
  s.height = kH;
  s.depth = 8;
  // Three id bytes sit between header and map, so the map is read correctly only if they are
  // skipped.
  s.id = {'m', 'a', 'p'};
  for (uint32_t i = 0; i < 8; ++i) Encode(s.map, Colour(i * 3), mapBits);
  Bytes pixels;
  // Pixel values count from mapFirst, but the file stores just the 8 entries from there on. With
  // first = 5, display index 10 is stored as 7, which is stored entry 2 and so Colour(6).
  for (uint32_t i : FileOrder(0)) pixels.push_back(static_cast<uint8_t>(first + i % 8));
  s.data = rle ? TgaRle(pixels, 1) : pixels;
  std::vector<Rgba> expected;
  for (uint32_t i = 0; i < kW * kH; ++i) {
    Rgba c = Colour((i % 8) * 3);
    if (mapBits <= 16) c = {Five(c.red), Five(c.green), Five(c.blue), 255};
    // Alpha in the map is not used: even a 32-bit map must give an opaque picture.
    c.alpha = 255;
    expected.push_back(c);
  }
  return {name, s, 8, expected, false};
}

Variant Gray(const char* name, bool withAlpha, bool rle) {
  TgaDesc s;
  s.imageType = rle ? 11 : 3;
  s.width = kW;
  s.height = kH;
  // 16 bits here means a gray byte followed by an alpha byte, not packed colour; the descriptor
  // then declares 8 alpha bits.
  s.depth = withAlpha ? 16 : 8;
  s.descriptor = withAlpha ? 8 : 0;
  Bytes pixels;
  for (uint32_t i : FileOrder(0)) {
    pixels.push_back(Colour(i).red);
    if (withAlpha) pixels.push_back(Colour(i).alpha);
  }
  s.data = rle ? TgaRle(pixels, withAlpha ? 2 : 1) : pixels;
  std::vector<Rgba> expected;
  for (uint32_t i = 0; i < kW * kH; ++i) {
    const uint8_t g = Colour(i).red;
    expected.push_back({g, g, g, withAlpha ? Colour(i).alpha : uint8_t{255}});
  }
  return {name, s, 8, expected, withAlpha};
}

// True colour with colour-map fields that only matter when a map is present: without a map
// (map type 0) they are ignored, a map that is present is skipped.
Variant StrayMapFields() {
  Variant v = TrueColour("24-bit, map fields set without a map", 24, 0, false);
  // These values would describe a map that starts at 256 with 7-bit entries, so a decoder that
  // used them would reject the file or misplace the pixels.
  v.desc.mapFirst = 256;
  v.desc.mapLength = 3;
  v.desc.mapBits = 7;
  return v;
}

Variant CarriedMap() {
  Variant v = TrueColour("rle 24-bit carrying an unused map", 24, 0x20, true);
  v.desc.mapType = 1;
  v.desc.mapFirst = 1;
  v.desc.mapLength = 3;
  v.desc.mapBits = 24;
  // 3 entries of 24 bits make 9 bytes. If they were not skipped, 0xAB would be read as a run
  // packet of 44 pixels, more than the whole picture has.
  v.desc.map = Bytes(9, 0xAB);
  return v;
}

std::vector<Variant> Variants() {
  return {
      StrayMapFields(),
      CarriedMap(),
      TrueColour("24-bit bottom-left", 24, 0, false),
      TrueColour("24-bit top-left", 24, 0x20, false),
      TrueColour("24-bit right-to-left", 24, 0x10, false),
      TrueColour("32-bit with alpha", 32, 0x28, false),
      TrueColour("32-bit, no alpha bits", 32, 0, false),
      TrueColour("16-bit with alpha bit", 16, 0x01, false),
      TrueColour("15-bit", 15, 0, false),
      TrueColour("rle 24-bit", 24, 0, true),
      TrueColour("rle 32-bit top-left with alpha", 32, 0x28, true),
      TrueColour("rle 16-bit", 16, 0, true),
      Mapped("colour-mapped, 24-bit map from entry 2", 24, 2, false),
      Mapped("colour-mapped, 16-bit map", 16, 0, false),
      Mapped("rle colour-mapped, 32-bit map", 32, 5, true),
      Gray("gray", false, false),
      Gray("rle gray", false, true),
      Gray("gray with alpha", true, false),
  };
}

TEST(TgaDecoder, DecodesEveryTypeDepthAndOrigin) {
  for (const Variant& v : Variants()) {
    SCOPED_TRACE(v.name);
    Image image;
    // The .jpg name checks that the content, not the extension, selects the decoder.
    const auto loaded1 = LoadBytes(BuildTga(v.desc), image, "renamed.jpg");
    ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
    EXPECT_EQ(image.GetWidth(), kW);
    EXPECT_EQ(image.GetHeight(), kH);
    EXPECT_EQ(image.BitsPerPixel(), v.bpp);
    EXPECT_EQ(image.HasAlpha(), v.alpha);
    EXPECT_EQ(AllPixels(image), v.expected);
  }
}

// Pixel data that ends early is damage, in every layout: the load fails naming the row.
TEST(TgaDecoder, EveryCutFails) {
  for (const Variant& v : Variants()) {
    const Bytes full = BuildTga(v.desc);
    // A file that ends where its pixels start is not taken for a TGA at all.
    ExpectEveryCutFails(v.name, full, {18 + v.desc.id.size() + v.desc.map.size() + 1, 0, 3},
                        [](const Bytes& b, Image& image) { return LoadBytes(b, image); });
  }
  TgaDesc huge = TrueColour("huge", 24, 0, true).desc;
  // Only the dimensions change: the data still covers 15 pixels, so the load must fail and say
  // why.
  huge.width = 65535;
  huge.height = 65535;
  Image image;
  const auto loaded2 = LoadBytes(BuildTga(huge), image);
  EXPECT_FALSE(loaded2.ok());
  EXPECT_FALSE(Detail(loaded2).empty());
}

TEST(TgaDecoder, StrictHeaderTest) {
  // Each bad case below alters a copy of this file, so the rejection comes from that one change.
  const TgaDesc good = TrueColour("24", 24, 0, false).desc;
  EXPECT_TRUE(kTgaDecoder.test(BuildTga(good)));
  struct Bad {
    const char* name;
    void (*spoil)(TgaDesc&);
  };
  const Bad bad[] = {
      {"unknown image type", [](TgaDesc& s) { s.imageType = 4; }},
      {"map type 2", [](TgaDesc& s) { s.mapType = 2; }},
      {"depth 20", [](TgaDesc& s) { s.depth = 20; }},
      {"alpha bits on 24-bit", [](TgaDesc& s) { s.descriptor = 3; }},
      {"interleave bits", [](TgaDesc& s) { s.descriptor = 0x40; }},
      {"zero width", [](TgaDesc& s) { s.width = 0; }},
      {"colour-mapped without a map",
       [](TgaDesc& s) {
         // The map type stays as in the true-colour file, so the header asks for palette indices
         // with no palette to look them up in. Depth is set to 8 so that it is not the depth that
         // gets refused.
         s.imageType = 1;
         s.depth = 8;
       }},
      {"no pixel data", [](TgaDesc& s) { s.data.clear(); }},
  };
  for (const Bad& b : bad) {
    TgaDesc s = good;
    b.spoil(s);
    EXPECT_FALSE(kTgaDecoder.test(BuildTga(s))) << b.name;
  }
}

}  // namespace
}  // namespace karvelo::testing
