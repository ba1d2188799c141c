/*
 * Checks PNG decoding by building files in memory, loading them through Image::Load and comparing
 * the result with what InspectPng reads from the same file. MakeRows packs the values of a formula
 * into rows of the wanted depth. Further tests save and reload a tile, and cut or alter good files
 * to see that loading fails with a text that fits.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imagekit/image.h"
#include "support/cut_files.h"
#include "support/image_builders.h"
#include "support/png_inspect.h"
#include "support/result_detail.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

using testing::PngSource;

// Rows of samples for the given layout; sample(x, y, channel) gives each value, and 16-bit
// samples repeat their byte so that scaling to 8 bits is exact.
std::vector<std::vector<uint8_t>> MakeRows(uint32_t w, uint32_t h, int bitDepth, int channels,
                                           const std::function<uint32_t(uint32_t, uint32_t, int)>& sample) {
  std::vector<std::vector<uint8_t>> rows;
  for (uint32_t y = 0; y < h; ++y) {
    // The row size is rounded up to whole bytes: 13 one-channel pixels at 1 bit need 2 bytes. The
    // row starts zeroed, which the OR below relies on.
    std::vector<uint8_t> row((static_cast<size_t>(w) * channels * bitDepth + 7) / 8);
    for (uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Only the bits that fit are kept, so a formula may give larger values: 37 at 2 bits
        // becomes 1. At 16 bits just the low byte is used.
        const uint32_t v = sample(x, y, c) & ((bitDepth == 16 ? 0xFF : (1u << bitDepth) - 1));
        const size_t i = static_cast<size_t>(x) * channels + c;
        if (bitDepth == 16) {
          row[2 * i] = row[2 * i + 1] = static_cast<uint8_t>(v);
        } else if (bitDepth == 8) {
          row[i] = static_cast<uint8_t>(v);
        } else {
          // Samples are packed from the high bits down, as PNG wants. At 2 bits, sample 5 starts
          // at bit 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4.
          const size_t bit = i * bitDepth;
          row[bit / 8] |= static_cast<uint8_t>(v << (8 - bitDepth - bit % 8));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The channels lie 50 apart, so that a swap of channels shows. Results go past 255, and callers
// mask them to the sample's size.
uint32_t Mixed(uint32_t x, uint32_t y, int c) { return x * 37 + y * 11 + c * 50 + (x * y) % 7; }

TEST(PngDecoder, EveryColourTypeAgreesWithLibpng) {
  // Grey of every depth is expected at 8 bits, and 2-bit palettes at 4, since the bitmap has no
  // 2-bit depth. With a palette, tRNS goes into the entries' fourth bytes, which is why
  // expectAlpha stays false in those cases.
  struct Case {
    const char* label;
    int colourType, bitDepth;
    bool interlaced;
    uint32_t expectBpp;
    bool expectAlpha;
    bool trns;
  };
  const Case cases[] = {
      {"gray 1", 0, 1, false, 8, false, false},   {"gray 2", 0, 2, false, 8, false, false},
      {"gray 4", 0, 4, true, 8, false, false},    {"gray 8", 0, 8, false, 8, false, false},
      {"gray 16", 0, 16, true, 8, false, false},  {"gray 8 tRNS", 0, 8, false, 8, true, true},
      {"gray 2 tRNS", 0, 2, true, 8, true, true}, {"gray+alpha 8", 4, 8, false, 8, true, false},
      {"gray+alpha 16", 4, 16, true, 8, true, false},
      {"palette 1", 3, 1, false, 1, false, false}, {"palette 2", 3, 2, false, 4, false, false},
      {"palette 2 interlaced", 3, 2, true, 4, false, false},
      {"palette 4", 3, 4, true, 4, false, false}, {"palette 8", 3, 8, false, 8, false, false},
      {"palette 8 tRNS", 3, 8, false, 8, false, true},
      {"palette 4 tRNS", 3, 4, true, 4, false, true},
      {"rgb 8", 2, 8, false, 24, false, false},   {"rgb 16", 2, 16, true, 24, false, false},
      {"rgb 8 tRNS", 2, 8, false, 24, true, true}, {"rgba 8", 6, 8, false, 24, true, false},
      {"rgba 16", 6, 16, false, 24, true, false}, {"rgba 8 interlaced", 6, 8, true, 24, true, false},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PngSource source;
    source.width = 13;
    source.height = 9;
    source.colourType = c.colourType;
    source.bitDepth = c.bitDepth;
    source.interlaced = c.interlaced;
    // Samples per pixel for each PNG colour type: 3 for RGB, 2 for grey with alpha, 4 for RGBA, 1
    // for grey and palette.
    const int channels = c.colourType == 2 ? 3 : c.colourType == 4 ? 2 : c.colourType == 6 ? 4 : 1;
    if (c.colourType == 3) {
      // One entry short of the depth's full table (but 2 at 1 bit): entries past the PLTE exist
      // in the bitmap's palette and must come out black.
      const uint32_t entries = (1u << c.bitDepth) - (c.bitDepth > 1 ? 1 : 0);
      for (uint32_t i = 0; i < entries; ++i) {
        source.plte.push_back({uint8_t(i * 9), uint8_t(200 - i), uint8_t(i * 5 + 1)});
      }
      source.rows = MakeRows(13, 9, c.bitDepth, 1,
                             [entries](uint32_t x, uint32_t y, int) { return (x + 2 * y) % entries; });
      // Three alpha values for a longer palette: the entries after them count as opaque.
      if (c.trns) source.trnsAlpha = {0, 128, 7};
    } else {
      source.rows = MakeRows(13, 9, c.bitDepth, channels, Mixed);
      if (c.trns) {
        // The transparent colour is that of pixel (2, 1), so at least one pixel must match it.
        // Mixed(2, 1, 0) is 87, which stays 87 at 8 bits and becomes 87 & 3 = 3 at 2 bits.
        const uint32_t v = Mixed(2, 1, 0) & (c.bitDepth >= 8 ? 0xFF : (1u << c.bitDepth) - 1);
        const uint16_t s = c.bitDepth == 16 ? static_cast<uint16_t>(v * 257) : static_cast<uint16_t>(v);
        const uint32_t g = Mixed(2, 1, 1) & 0xFF;
        const uint32_t b = Mixed(2, 1, 2) & 0xFF;
        source.trnsColour = {s, static_cast<uint16_t>(g), static_cast<uint16_t>(b)};
      }
    }
    source.physPerMetre = {{5000, 6000}};
    const std::string path = dir.File(std::string(c.label) + ".png");
    testing::WriteBytes(path, testing::EncodePng(source));

    const auto reference = testing::InspectPng(path);
    ASSERT_TRUE(reference);
    Image image;
    const auto loaded1 = image.Load(path);
    ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
    EXPECT_EQ(image.GetWidth(), 13u);
    EXPECT_EQ(image.GetHeight(), 9u);
    EXPECT_EQ(image.BitsPerPixel(), c.expectBpp);
    EXPECT_EQ(image.HasAlpha(), c.expectAlpha);
    EXPECT_EQ(image.GetHeader()->xPelsPerMeter, 5000);
    EXPECT_EQ(image.GetHeader()->yPelsPerMeter, 6000);
    if (c.colourType == 3) {
      const RgbQuad* palette = image.GetPalette();
      for (uint32_t i = 0; i < image.GetNumColors(); ++i) {
        RgbQuad expected{};
        // PLTE entries run red, green, blue while RgbQuad runs blue, green, red, hence the
        // reversed order.
        if (i < source.plte.size()) expected = {source.plte[i][2], source.plte[i][1], source.plte[i][0], 0};
        // Opaque also applies to entries past the PLTE: in the 8-bit tRNS case entry 255 is black
        // with a fourth byte of 255. Without tRNS the fourth bytes stay 0.
        if (c.trns) expected.reserved = i < source.trnsAlpha.size() ? source.trnsAlpha[i] : 255;
        ASSERT_EQ(palette[i], expected) << "entry " << i;
      }
    } else if (c.colourType == 0 || c.colourType == 4) {
      // Grey images are stored as indexes into a grey ramp, where entry i has the colour (i, i,
      // i), so an index is the grey value itself.
      for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(image.GetPalette()[i], (RgbQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0}));
      }
    }
    for (uint32_t y = 0; y < 9; ++y) {
      for (uint32_t x = 0; x < 13; ++x) {
        // For palette files the reference gives the index, not a colour, so the comparison is made
        // before any palette lookup.
        if (c.colourType == 3) {
          ASSERT_EQ(testing::IndexAt(image, x, y), reference->At(x, y)) << x << "," << y;
          continue;
        }
        const RgbQuad colour = image.BitsPerPixel() == 24
                                   ? testing::ColourAt(image, x, y)
                                   : image.GetPalette()[testing::IndexAt(image, x, y)];
        // An image without an alpha plane is compared as opaque.
        const uint8_t alpha = image.HasAlpha() ? testing::AlphaAt(image, x, y) : 255;
        ASSERT_EQ(testing::PackRgba(colour, alpha), reference->At(x, y)) << x << "," << y;
      }
    }
    if (c.trns && c.colourType != 3) {
      EXPECT_EQ(testing::AlphaAt(image, 2, 1), 0);
    }
  }
}

TEST(PngDecoder, RoundTripOfOurOwnTiles) {
  testing::TempDir dir;
  // The formula reaches all 16 indexes, and 31 pixels at 4 bits leave half of each row's last byte
  // unused.
  Image tile = testing::MakePaletteImage(
      31, 17, 4, [](uint32_t x, uint32_t y) -> uint8_t { return (x * 3 + y) % 16; },
      [](uint32_t i) { return RgbQuad{uint8_t(i), uint8_t(i * 2), uint8_t(i * 3), 0}; });
  const auto loaded2 = tile.Save(dir.File("t.png"), ImageFormat::kPng);
  ASSERT_TRUE(loaded2.ok());
  Image back;
  const auto loaded3 = back.Load(dir.File("t.png"));
  ASSERT_TRUE(loaded3.ok()) << Detail(loaded3);
  ASSERT_EQ(back.BitsPerPixel(), 4u);
  for (uint32_t y = 0; y < 17; ++y) {
    for (uint32_t x = 0; x < 31; ++x) ASSERT_EQ(testing::IndexAt(back, x, y), testing::IndexAt(tile, x, y));
  }
}

TEST(PngDecoder, BadFilesFailWithACause) {
  testing::TempDir dir;
  PngSource source;
  source.width = 40;
  source.height = 30;
  source.colourType = 2;
  source.rows = MakeRows(40, 30, 8, 3, Mixed);
  const std::vector<uint8_t> good = testing::EncodePng(source);

  struct Case {
    std::string label;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // The cuts fall right after the signature (8), inside IHDR (20), right after IHDR (33), further
  // in, and at the end: the end chunk takes 12 bytes, so 13 also removes the last byte before it,
  // and 1 leaves it incomplete.
  for (size_t cut : {size_t{8}, size_t{20}, size_t{33}, size_t{60}, good.size() / 2, good.size() - 13,
                     good.size() - 1}) {
    cases.push_back({"cut at " + std::to_string(cut), {good.begin(), good.begin() + cut}});
  }
  auto corrupt = good;
  corrupt[good.size() / 2] ^= 0x55;  // inside the compressed data
  cases.push_back({"corrupt IDAT", corrupt});
  // A valid header claiming 1,000,000 x 1,000,000 RGB pixels with almost no data.
  PngSource tiny = source;
  tiny.width = tiny.height = 1;
  tiny.rows = MakeRows(1, 1, 8, 3, Mixed);
  auto huge = testing::EncodePng(tiny);
  // 1,000,000 is 0x000F4240, written high byte first as PNG stores its numbers.
  for (int at : {16, 20}) {  // width and height fields of IHDR, then its CRC
    huge[at] = 0x00;
    huge[at + 1] = 0x0F;
    huge[at + 2] = 0x42;
    huge[at + 3] = 0x40;
  }
  // A chunk's CRC covers its type and data, here 4 + 13 bytes from offset 12. It has to match the
  // new size, or the file could be turned down for a bad checksum and its dimensions would go
  // untested.
  const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), &huge[12], 17));
  huge[29] = static_cast<uint8_t>(crc >> 24);
  huge[30] = static_cast<uint8_t>(crc >> 16);
  huge[31] = static_cast<uint8_t>(crc >> 8);
  huge[32] = static_cast<uint8_t>(crc);
  cases.push_back({"claims 1e6 x 1e6", huge});

  for (const auto& c : cases) {
    const std::string path = dir.File("bad.png");
    testing::WriteBytes(path, c.bytes);
    Image image;
    const auto loaded4 = image.Load(path);
    EXPECT_FALSE(loaded4.ok()) << c.label;
    const std::string& error = Detail(loaded4);
    EXPECT_TRUE(error.rfind("png: ", 0) == 0 || error == "Unknown or wrong format")
        << c.label << ": " << error;
    // The image was new before the load, so a failure must not leave a partly decoded bitmap in
    // it.
    EXPECT_FALSE(image.IsValid());
  }
  testing::WriteBytes(dir.File("huge.png"), huge);
  Image image;
  const auto loaded5 = image.Load(dir.File("huge.png"));
  EXPECT_FALSE(loaded5.ok());
  // The exact text shows that the claimed size is what stopped the load, not the missing data: the
  // pixels would need 3,000,000,000,000 bytes.
  EXPECT_EQ(Detail(loaded5), "png: image dimensions exceed what the file can hold");
}

// Offset of the first image data chunk's data, and of the end chunk.
size_t ChunkData(const std::vector<uint8_t>& png, const char* type) {
  // The walk starts after the 8-byte signature and goes on while a length and a type can still be
  // read.
  for (size_t at = 8; at + 8 <= png.size();) {
    if (std::memcmp(png.data() + at + 4, type, 4) == 0) return at + 8;
    // Length, type and CRC add 12 bytes to the data: IHDR with 13 bytes of data leads from 8 to
    // 33.
    at += 12 + testing::Be32At(png, at);
  }
  // A type that is not found gives the file's size, an offset past all the data.
  return png.size();
}

// Every cut fails; inside the image data (interlaced or not) it names the row it stopped in.
TEST(PngDecoder, EveryCutFailsAtItsRow) {
  for (bool interlaced : {false, true}) {
    PngSource source;
    source.width = 40;
    source.height = 30;
    source.colourType = 2;
    source.interlaced = interlaced;
    source.rows = MakeRows(40, 30, 8, 3, Mixed);
    const std::vector<uint8_t> png = testing::EncodePng(source);
    testing::CutRule rule;
    rule.dataFrom = ChunkData(png, "IDAT");
    // ChunkData points behind the length and type of IEND, so 8 less is where that chunk begins.
    rule.dataEnd = ChunkData(png, "IEND") - 8;
    rule.step = 5;
    testing::TempDir dir;
    testing::ExpectEveryCutFails(interlaced ? "interlaced" : "not interlaced", png, rule,
                                 [&dir](const testing::Bytes& bytes, Image& image) {
                                   // Each cut overwrites the same file, so a load has to follow
                                   // its own write directly.
                                   testing::WriteBytes(dir.File("cut.png"), bytes);
                                   return image.Load(dir.File("cut.png"));
                                 });
  }
}

}  // namespace
}  // namespace karvelo
