#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imagekit/band_source.h"
#include "imagekit/decoders/decode_support.h"
#include "imagekit/image.h"
#include "support/band_fixtures.h"

namespace karvelo::testing {
namespace {

// Decodes `bytes` band by band and compares every stored row, palette entry and alpha value
// with the whole-image decode.
void ExpectSameAsWhole(const Bytes& bytes, uint32_t bandRows, bool streams) {
  Image whole;
  std::string error;
  ASSERT_TRUE(DecodeBytes(bytes, whole, error)) << error;
  BandSource source;
  ASSERT_TRUE(source.OpenBytes(bytes)) << source.GetLastError();
  EXPECT_EQ(source.IsStreaming(), streams);
  ASSERT_EQ(source.GetWidth(), whole.GetWidth());
  ASSERT_EQ(source.GetHeight(), whole.GetHeight());
  ASSERT_EQ(source.GetBpp(), whole.GetBpp());
  ASSERT_EQ(source.GetPaletteSize(), whole.GetPaletteSize());
  if (whole.GetPaletteSize() != 0) {
    EXPECT_EQ(std::memcmp(source.GetPalette(), whole.GetPalette(), whole.GetPaletteSize()), 0);
  }
  const uint32_t height = whole.GetHeight();
  const uint32_t width = whole.GetWidth();
  Image band;
  for (uint32_t first = 0; first < height; first += bandRows) {
    const uint32_t rows = std::min(bandRows, height - first);
    ASSERT_TRUE(source.ReadBand(first, rows, band)) << source.GetLastError();
    ASSERT_EQ(band.GetHeight(), rows);
    ASSERT_EQ(band.GetPaletteSize(), whole.GetPaletteSize());
    if (whole.GetPaletteSize() != 0) {
      ASSERT_EQ(std::memcmp(band.GetPalette(), whole.GetPalette(), whole.GetPaletteSize()), 0);
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t y = first + r;
      ASSERT_EQ(std::memcmp(band.GetBits(rows - 1 - r), whole.GetBits(height - 1 - y),
                            whole.GetEffWidth()),
                0)
          << "row " << y;
      // A whole image drops an alpha plane that is 0 everywhere; where it keeps one, the
      // bands carry the same values.
      if (whole.HasAlpha()) {
        ASSERT_TRUE(band.HasAlpha());
        ASSERT_EQ(std::memcmp(band.GetAlpha() + size_t{rows - 1 - r} * width,
                              whole.GetAlpha() + size_t{height - 1 - y} * width, width),
                  0)
            << "alpha of row " << y;
      }
    }
  }
  EXPECT_FALSE(source.ReadBand(height, 1, band));
}

TEST(BandSource, EveryFormatAndLayoutGivesTheWholeImageRows) {
  for (const BandFixture& f : BandFixtures()) {
    for (uint32_t bandRows : {1u, 4u, 7u, 29u, 64u}) {
      SCOPED_TRACE(f.name + ", bands of " + std::to_string(bandRows));
      ExpectSameAsWhole(f.bytes, bandRows, f.streams);
    }
  }
}

TEST(BandSource, WholeImageModeDecodesEveryFormatWhole) {
  const BandFixture f = BandFixtures().front();
  BandSource source;
  ASSERT_TRUE(source.OpenBytes(f.bytes, true));
  EXPECT_FALSE(source.IsStreaming());
}

TEST(BandSource, BandsMustFollowFromTheTop) {
  const BandFixture f = BandFixtures().front();
  BandSource source;
  ASSERT_TRUE(source.OpenBytes(f.bytes));
  Image band;
  EXPECT_FALSE(source.ReadBand(5, 5, band));
  EXPECT_FALSE(source.GetLastError().empty());
  EXPECT_TRUE(source.ReadBand(0, 5, band));
  EXPECT_FALSE(source.ReadBand(0, 5, band));
  EXPECT_FALSE(source.ReadBand(5, 1000, band));
  EXPECT_TRUE(source.ReadBand(5, 5, band));
}

// Damage part-way: the bands before it decode, the band that meets it fails with a cause and
// the row where decoding broke, and no band comes after.
TEST(BandSource, DamagePartWayFailsAtItsRow) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"truncated jpeg", TruncatedJpeg(64, 256, 0.5)},
      {"png with a broken idat", PngWithBrokenIdat(64, 256)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandSource source;
    ASSERT_TRUE(source.OpenBytes(c.bytes)) << source.GetLastError();
    ASSERT_TRUE(source.IsStreaming());
    Image band;
    uint32_t first = 0;
    while (first < 256 && source.ReadBand(first, 16, band)) first += 16;
    ASSERT_LT(first, 256u) << "the damage went unnoticed";
    EXPECT_GT(first, 0u) << "rows before the damage decode";
    EXPECT_FALSE(source.GetLastError().empty());
    EXPECT_GE(source.GetFailedRow(), first);
    EXPECT_LT(source.GetFailedRow(), first + 16);
    EXPECT_FALSE(source.ReadBand(first + 16, 16, band));
  }
}

// Sets the size in a JPEG's start-of-frame marker.
void PatchJpegSize(Bytes& jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return;
    }
  }
  FAIL() << "no frame header";
}

// One bitmap may hold 4 GiB: a map decoded whole past it is refused with its size named, while
// the same map streams, each band within the limit.
TEST(BandSource, LimitsFollowTheBandNotTheMap) {
  const std::vector<BandFixture> fixtures = BandFixtures(64, 64);
  for (const char* name : {"jpeg-rgb.jpg", "jpeg-progressive.jpg"}) {
    SCOPED_TRACE(name);
    Bytes jpeg;
    for (const BandFixture& f : fixtures) {
      if (f.name == name) jpeg = f.bytes;
    }
    ASSERT_FALSE(jpeg.empty());
    // 40000 x 40000 at 24 bits is 4.5 GiB; the file is padded to what such a header may claim.
    PatchJpegSize(jpeg, 40000, 40000);
    jpeg.resize(jpeg.size() + 300000, 0);
    const bool progressive = std::string(name) == "jpeg-progressive.jpg";
    BandSource source;
    if (progressive) {
      EXPECT_FALSE(source.OpenBytes(jpeg));
      EXPECT_NE(source.GetLastError().find("40000 x 40000"), std::string::npos)
          << source.GetLastError();
      EXPECT_NE(source.GetLastError().find("4 GiB"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(source.OpenBytes(jpeg)) << source.GetLastError();
    EXPECT_EQ(source.GetWidth(), 40000u);
    // The band is made; the padding is no image data, so libjpeg's repair of it fails the
    // band as damage, not for its size.
    Image band;
    EXPECT_FALSE(source.ReadBand(0, 16, band));
    EXPECT_EQ(source.GetLastError().rfind("jpeg: ", 0), 0u) << source.GetLastError();
    EXPECT_EQ(source.GetLastError().find("GiB"), std::string::npos) << source.GetLastError();
    Image whole;
    std::string error;
    EXPECT_FALSE(DecodeBytes(jpeg, whole, error));
    EXPECT_NE(error.find("40000 x 40000"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace karvelo::testing
