/*
 * Checks PCX decoding for packed, planar, run-length coded and uncompressed layouts, plus
 * truncated files and bad headers. Indexed and Direct each build a file description together with
 * the pixels it must decode to, and Variants collects them for both the decoding test and the cut
 * test. Index supplies the pixel values for the stored lines and for the expected colours, so the
 * two must be computed with the same arguments. BuildPcx turns a description into bytes, which
 * LoadBytes decodes through Image::Load.
 */
#include <gtest/gtest.h>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/cut_files.h"
#include "support/decoder_test_util.h"
#include "support/raster_builders.h"

namespace karvelo::testing {
namespace {

constexpr uint16_t kW = 13;  // not a multiple of 8: the last byte of a plane is partial
constexpr uint16_t kH = 4;

Result<void> LoadBytes(const Bytes& bytes, Image& image, const char* name = "source.pcx") {
  ScratchDir dir;
  return image.Load(dir.Write(name, bytes));
}

uint8_t Index(uint32_t x, uint32_t y, uint32_t colours) {
  // Long equal stretches make runs; some values need the 0xC0 escape.
  return static_cast<uint8_t>(((x / 3) * 5 + y * 3 + 0xC1) % colours);
}

std::vector<uint8_t> HeaderPalette() {
  std::vector<uint8_t> p;
  // 16 RGB entries with 48 different values from 1 to 236, so a mixed-up entry or channel shows.
  for (int i = 0; i < 48; ++i) p.push_back(static_cast<uint8_t>(i * 5 + 1));
  return p;
}

std::vector<uint8_t> VgaPalette() {
  std::vector<uint8_t> p;
  // Runs downwards, unlike a gray ramp, so ignoring the palette cannot pass by chance. Entry 193
  // starts at i = 579 and has red 255 - 67 + 2 = 190. The cast wraps 256 to 0 at i = 256.
  for (int i = 0; i < 768; ++i) p.push_back(static_cast<uint8_t>(255 - i % 256 + i / 256));
  return p;
}

// One file description and what decoding it must give; expected holds the rows from the top, each
// from left to right.
struct Variant {
  const char* name;
  PcxDesc desc;
  uint32_t bpp;
  std::vector<Rgba> expected;
  bool alpha = false;
};

// Indexed variants: `bits` per pixel in `planes` planes (planar bits when planes > 1).
Variant Indexed(const char* name, uint8_t bits, uint8_t planes, uint32_t outBpp, bool vga, uint8_t encoding = 1) {
  PcxDesc s;
  s.bits = bits;
  s.planes = planes;
  s.width = kW;
  s.height = kH;
  s.encoding = encoding;
  // The planes together form the index: 4 planes of 1 bit give 16 colours, as does 1 plane of 4
  // bits.
  const uint32_t colours = 1u << (bits * planes);
  // Taken only after bits, planes and width are set, since it is computed from the description.
  const uint16_t bpl = PcxBytesPerLine(s);
  for (uint32_t y = 0; y < kH; ++y) {
    Bytes line(size_t{bpl} * planes, 0);
    for (uint32_t x = 0; x < kW; ++x) {
      const uint32_t v = Index(x, y, colours);
      if (planes > 1) {
        // Bit p of the index goes to plane p, and the leftmost pixel uses the highest bit of a
        // byte. Index 5 sets the pixel's bit in planes 0 and 2. The planes of one line follow each
        // other, bpl bytes apart.
        for (uint32_t p = 0; p < planes; ++p)
          if (v >> p & 1) line[p * bpl + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      } else {
        // Packed pixels fill each byte from the top. With 2 bits, pixel 5 starts at bit 10: byte
        // 1, shifted left by 8 - 2 - 2 = 4.
        line[x * bits / 8] |= static_cast<uint8_t>(v << (8 - bits - (x * bits) % 8));
      }
    }
    s.lines.insert(s.lines.end(), line.begin(), line.end());
  }
  std::vector<Rgba> expected;
  const std::vector<uint8_t> header = HeaderPalette(), table = VgaPalette();
  // A header palette is set only for 4-bit output, which also covers the 2-bit and 3-plane files.
  // One-bit files are expected as plain black and white.
  if (outBpp == 4) s.headerPalette = header;
  if (vga) s.vgaPalette = table;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const uint32_t v = Index(x, y, colours);
      if (outBpp == 1) {
        const uint8_t g = v ? 255 : 0;
        expected.push_back({g, g, g, 255});
      } else if (outBpp == 4) {
        expected.push_back({header[3 * v], header[3 * v + 1], header[3 * v + 2], 255});
      } else if (vga) {
        expected.push_back({table[3 * v], table[3 * v + 1], table[3 * v + 2], 255});
      } else {
        // With 8 bits and no palette at the end, the index itself is the gray level.
        expected.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v), 255});
      }
    }
  return {name, s, outBpp, expected};
}

Variant Direct(const char* name, uint8_t planes) {
  PcxDesc s;
  s.bits = 8;
  s.planes = planes;
  s.width = kW;
  s.height = kH;
  const uint16_t bpl = PcxBytesPerLine(s);
  std::vector<Rgba> expected;
  for (uint32_t y = 0; y < kH; ++y) {
    Bytes line(size_t{bpl} * planes, 0);
    for (uint32_t x = 0; x < kW; ++x) {
      const Rgba c{Index(x, y, 256), static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 60),
                   static_cast<uint8_t>(planes == 4 ? (x * 20) : 255)};
      // Each line holds a whole plane of red, then green, then blue, then alpha if present. Alpha
      // goes to its own plane in the image, so both variants report 24 bits per pixel.
      line[x] = c.red;
      line[bpl + x] = c.green;
      line[2 * bpl + x] = c.blue;
      if (planes == 4) line[3 * bpl + x] = c.alpha;
      expected.push_back(c);
    }
    s.lines.insert(s.lines.end(), line.begin(), line.end());
  }
  return {name, s, 24, expected, planes == 4};
}

std::vector<Variant> Variants() {
  return {
      Indexed("1-bit", 1, 1, 1, false),
      Indexed("16 colours in 4 bit planes", 1, 4, 4, false),
      Indexed("8 colours in 3 bit planes", 1, 3, 4, false),
      Indexed("4 colours in 2 bits", 2, 1, 4, false),
      Indexed("16 colours in 4 bits", 4, 1, 4, false),
      Indexed("256 colours with the palette at the end", 8, 1, 8, true),
      Indexed("256 colours without a palette: gray", 8, 1, 8, false),
      Indexed("256 colours uncompressed", 8, 1, 8, true, 0),
      Direct("24-bit in 3 planes", 3),
      Direct("32-bit in 4 planes", 4),
  };
}

TEST(PcxDecoder, DecodesEveryPlaneLayout) {
  for (const Variant& v : Variants()) {
    SCOPED_TRACE(v.name);
    Image image;
    const auto loaded1 = LoadBytes(BuildPcx(v.desc), image, "renamed.png");
    ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
    EXPECT_EQ(image.GetWidth(), kW);
    EXPECT_EQ(image.GetHeight(), kH);
    EXPECT_EQ(image.BitsPerPixel(), v.bpp);
    EXPECT_EQ(image.HasAlpha(), v.alpha);
    EXPECT_EQ(AllPixels(image), v.expected);
  }
}

TEST(PcxDecoder, RunsMayCrossScanLines) {
  PcxDesc s;
  s.bits = 8;
  s.width = 4;
  s.height = 3;
  s.bytesPerLine = 4;
  s.encoding = 1;
  Bytes file = BuildPcx(s);  // header only: lines are empty
  // A top-bit pair of 0xC0 marks a count in the low six bits. The first run fills row 0 and half
  // of row 1, so a decoder that drops the rest of a run at a line end would get rows 1 and 2
  // wrong.
  file.insert(file.end(), {0xC0 | 6, 7, 0xC0 | 6, 9});  // 6 sevens, then 6 nines
  Image image;
  const auto loaded2 = LoadBytes(file, image);
  ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
  const uint8_t want[3][4] = {{7, 7, 7, 7}, {7, 7, 9, 9}, {9, 9, 9, 9}};
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(IndexAt(image, x, y), want[y][x]);
}

// Every cut of the scan lines fails, uncompressed ones naming the row (RLE lines cut far
// short are refused as more than the file can hold). A 256-colour palette at the end is not
// pixel data: without it the picture is gray, as a file without one.
TEST(PcxDecoder, EveryCutOfTheScanLinesFails) {
  for (const Variant& v : Variants()) {
    const Bytes full = BuildPcx(v.desc);
    // The palette block is one marker byte followed by 768 colour bytes.
    const size_t palette = v.desc.vgaPalette.empty() ? 0 : 769;
    // Uncompressed lines start right after the 128-byte header, so cuts from there on must name a
    // row. For run-length files that limit is set to the file size. With a palette, the failing
    // cuts end where it begins.
    CutRule rule{v.desc.encoding == 0 ? 128 : full.size(), palette == 0 ? 0 : full.size() - palette,
                 11};
    ExpectEveryCutFails(v.name, full, rule,
                        [](const Bytes& b, Image& image) { return LoadBytes(b, image); });
  }
  // Claims over four billion pixels with only 64 bytes of line data; the load must fail with a
  // message.
  PcxDesc huge;
  huge.width = 65535;
  huge.height = 65535;
  huge.lines = Bytes(64, 0);
  Image image;
  const auto loaded3 = LoadBytes(BuildPcx(huge), image);
  EXPECT_FALSE(loaded3.ok());
  EXPECT_FALSE(Detail(loaded3).empty());
}

TEST(PcxDecoder, ContentTest) {
  const PcxDesc good = Indexed("1-bit", 1, 1, 1, false).desc;
  EXPECT_TRUE(kPcxDecoder.test(BuildPcx(good)));
  struct Bad {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing. Each one changes a fresh
    // copy of the accepted description.
    void (*spoil)(PcxDesc&);
  };
  const Bad bad[] = {
      {"version 6", [](PcxDesc& s) { s.version = 6; }},
      {"encoding 2", [](PcxDesc& s) { s.encoding = 2; }},
      {"3 bits", [](PcxDesc& s) { s.bits = 3; }},
      {"8 bits in 2 planes", [](PcxDesc& s) { s.bits = 8; s.planes = 2; }},
      {"line too short", [](PcxDesc& s) { s.bytesPerLine = 1; }},
  };
  for (const Bad& b : bad) {
    PcxDesc s = good;
    b.spoil(s);
    EXPECT_FALSE(kPcxDecoder.test(BuildPcx(s))) << b.name;
  }
}

}  // namespace
}  // namespace karvelo::testing
