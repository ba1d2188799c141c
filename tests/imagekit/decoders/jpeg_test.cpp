/*
 * Compares JPEG decoding with libjpeg's own output and checks that truncated, corrupted or
 * impossible files are handled without a crash. Samples makes the pixel pattern, EncodeJpeg turns
 * it into a file, and LoadBytes decodes that file through Image::Load. DecodeJpegReference decodes
 * the same bytes, and Expected converts its samples to RGBA, so compression loss is the same on
 * both sides. FrameHeight and FirstScanData find the places in the encoded bytes that the damage
 * tests need.
 */
#include <gtest/gtest.h>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/cut_files.h"
#include "support/decoder_test_util.h"
#include "support/jpeg_builder.h"

namespace karvelo::testing {
namespace {

// Not a multiple of the 8 × 8 block or the 16 × 16 MCU: edge blocks are exercised.
constexpr uint32_t kW = 37;
constexpr uint32_t kH = 21;

// Returns interleaved rows, top first. The sum wraps at 256, which adds sharp edges to the smooth
// ramps: at x = 36, y = 20, component 0 it is 472, stored as 216.
Bytes Samples(int components) {
  Bytes s;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      for (int c = 0; c < components; ++c) s.push_back(static_cast<uint8_t>((x * 7 + y * 11 + c * 60) % 256));
  return s;
}

Result<void> LoadBytes(const Bytes& bytes, Image& image, const char* name = "source.jpg") {
  ScratchDir dir;
  return image.Load(dir.Write(name, bytes));
}

// What the decoder must produce for libjpeg's own output.
std::vector<Rgba> Expected(const JpegReference& ref) {
  std::vector<Rgba> out;
  for (size_t i = 0; i < size_t{ref.width} * ref.height; ++i) {
    const uint8_t* p = ref.samples.data() + i * ref.components;
    if (ref.components == 1) {
      out.push_back({p[0], p[0], p[0], 255});
    } else if (ref.components == 3) {
      out.push_back({p[0], p[1], p[2], 255});
    } else {
      // With the Adobe marker the samples are stored inverted, so 255 already means no ink;
      // without it they are flipped first.
      auto ink = [&](int c) { return ref.adobe ? p[c] : 255 - p[c]; };
      // Multiplies the remaining light of one colour by that of black, and adds 127 to round to
      // nearest: 200 and 130 give 26127 / 255 = 102, where plain division would give 101.
      auto mix = [&](int c) { return static_cast<uint8_t>((ink(c) * ink(3) + 127) / 255); };
      out.push_back({mix(0), mix(1), mix(2), 255});
    }
  }
  return out;
}

TEST(JpegDecoder, MatchesLibjpegForEveryCodingAndColourSpace) {
  struct Case {
    const char* name;
    JpegOptions options;
    uint32_t bpp;
  };
  // The options are kind, quality, progressive, arithmetic coding and restart interval. The
  // four-component kinds are expected as 24-bit RGB, and only gray stays at 8 bits with a palette.
  const Case cases[] = {
      {"baseline rgb", {JpegKind::kRgb, 90, false, false, 0}, 24},
      {"progressive rgb", {JpegKind::kRgb, 80, true, false, 0}, 24},
      {"restart markers", {JpegKind::kRgb, 85, false, false, 1}, 24},
      {"arithmetic coding", {JpegKind::kRgb, 85, false, true, 0}, 24},
      {"gray baseline", {JpegKind::kGray, 90, false, false, 0}, 8},
      {"gray progressive", {JpegKind::kGray, 90, true, false, 2}, 8},
      {"cmyk with adobe marker", {JpegKind::kCmyk, 95, false, false, 0}, 24},
      {"ycck with adobe marker", {JpegKind::kYcck, 95, true, false, 0}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int components = c.options.kind == JpegKind::kGray ? 1 : c.options.kind == JpegKind::kRgb ? 3 : 4;
    const Bytes file = EncodeJpeg(Samples(components), kW, kH, c.options);
    const JpegReference ref = DecodeJpegReference(file);
    Image image;
    // The .bmp name must not matter: the content has to select the decoder.
    const auto loaded1 = LoadBytes(file, image, "renamed.bmp");
    ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
    EXPECT_EQ(image.GetWidth(), kW);
    EXPECT_EQ(image.GetHeight(), kH);
    EXPECT_EQ(image.BitsPerPixel(), c.bpp);
    EXPECT_FALSE(image.HasAlpha());
    EXPECT_EQ(AllPixels(image), Expected(ref));
    if (c.bpp == 8) {
      // The gray palette must be the identity ramp, so that a pixel's index is also its gray
      // level.
      for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t g = static_cast<uint8_t>(i);
        ASSERT_EQ(image.GetPalette()[i], (RgbQuad{g, g, g, 0}));
      }
    }
  }
}

// Tests against the source colour itself, not against libjpeg, so an error shared with the
// reference, such as swapped channels, would show. The tolerance of 1 allows for rounding in the
// colour conversion.
TEST(JpegDecoder, FlatColourDecodesExactly) {
  Bytes samples;
  for (uint32_t i = 0; i < 16 * 16; ++i) samples.insert(samples.end(), {200, 40, 90});
  JpegOptions options;
  options.quality = 100;
  Image image;
  const auto loaded2 = LoadBytes(EncodeJpeg(samples, 16, 16, options), image);
  ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
  for (const Rgba& p : AllPixels(image)) {
    EXPECT_NEAR(p.red, 200, 1);
    EXPECT_NEAR(p.green, 40, 1);
    EXPECT_NEAR(p.blue, 90, 1);
  }
}

// Offset of the frame header's height field.
size_t FrameHeight(const Bytes& file) {
  // Starts after the two-byte start-of-image marker and looks for a baseline (C0) or progressive
  // (C2) frame. Marker, length and precision take 2 + 2 + 1 bytes, hence i + 5. The loop bound
  // keeps the two height bytes and the two width bytes after them inside the file. 0 means not
  // found, which no real match can return.
  for (size_t i = 2; i + 9 < file.size(); ++i)
    if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) return i + 5;
  return 0;
}

// Offset of the first scan's entropy data: past the first start-of-scan segment.
size_t FirstScanData(const Bytes& file) {
  for (size_t i = 2; i + 3 < file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == 0xDA) return i + 2 + (file[i + 2] << 8) + file[i + 3];
  return file.size();
}

// Every cut fails, from the first scan's data on naming the row: libjpeg's repair of a file
// that ends early (gray rows to the end) is never taken for the picture.
TEST(JpegDecoder, EveryCutFailsAndGarbageNeverCrashes) {
  for (bool progressive : {false, true}) {
    JpegOptions options;
    options.progressive = progressive;
    const Bytes full = EncodeJpeg(Samples(3), kW, kH, options);
    ExpectEveryCutFails(progressive ? "progressive" : "baseline", full,
                        {FirstScanData(full), 0, 13},
                        [](const Bytes& b, Image& image) { return LoadBytes(b, image); });
    Bytes garbage = full;
    // Flips bits in every third byte of the second half and leaves the last two bytes, the end
    // marker, alone. XOR with a nonzero value changes each byte it touches, and can also create
    // stray 0xFF marker bytes.
    for (size_t i = full.size() / 2; i < full.size() - 2; i += 3) garbage[i] ^= 0x5A;
    Image image;
    // Either outcome, with no crash and no sanitizer report; a failure gives its cause.
    const Result<void> loaded = LoadBytes(garbage, image);
    EXPECT_TRUE(loaded.ok() ? image.IsValid() : !Detail(loaded).empty());
  }
}

TEST(JpegDecoder, RefusesImpossibleDimensions) {
  const Bytes full = EncodeJpeg(Samples(3), kW, kH, {});
  const size_t at = FrameHeight(full);
  ASSERT_NE(at, 0u);
  struct Case {
    const char* name;
    uint16_t height, width;
  };
  for (const Case& c : {Case{"65000 x 65000 on a small file", 65000, 65000},
                        Case{"zero width", 16, 0}}) {
    SCOPED_TRACE(c.name);
    Bytes patched = full;
    // Height comes before width, both big-endian: 65000 is 0xFDE8, written as 0xFD, 0xE8.
    patched[at] = c.height >> 8;
    patched[at + 1] = c.height & 0xFF;
    patched[at + 2] = c.width >> 8;
    patched[at + 3] = c.width & 0xFF;
    Image image;
    const auto loaded3 = LoadBytes(patched, image);
    EXPECT_FALSE(loaded3.ok());
    EXPECT_FALSE(Detail(loaded3).empty());
  }
}

TEST(JpegDecoder, ContentTest) {
  // Only the first 64 of the 777 samples are needed for an 8 x 8 gray image.
  const Bytes file = EncodeJpeg(Samples(1), 8, 8, {JpegKind::kGray});
  EXPECT_TRUE(kJpegDecoder.test(file));
  EXPECT_FALSE(kJpegDecoder.test(ByteView(file.data(), 2)));
  Bytes other = file;
  // Byte 2 must be the 0xFF that opens the marker after start-of-image; a correct first marker
  // alone is not enough.
  other[2] = 0;
  EXPECT_FALSE(kJpegDecoder.test(other));
}

}  // namespace
}  // namespace karvelo::testing
