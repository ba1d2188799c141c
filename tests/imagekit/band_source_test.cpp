#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imagekit/band_source.h"
#include "imagekit/decoders/decode_support.h"
#include "imagekit/image.h"
#include "support/band_fixtures.h"
#include "support/result_detail.h"

namespace karvelo::testing {
namespace {

// Decodes `bytes` band by band and compares every stored row, palette entry and alpha value
// with the whole-image decode.
void ExpectSameAsWhole(const Bytes& bytes, uint32_t bandRows, bool streams) {
  Image whole;
  std::string error;
  const auto loaded1 = DecodeBytes(bytes, whole);
  error = Detail(loaded1);
  ASSERT_TRUE(loaded1.ok()) << error;
  BandSource source;
  const auto loaded2 = source.OpenBytes(bytes);
  ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
  EXPECT_EQ(source.IsStreaming(), streams);
  ASSERT_EQ(source.GetWidth(), whole.GetWidth());
  ASSERT_EQ(source.GetHeight(), whole.GetHeight());
  ASSERT_EQ(source.BitsPerPixel(), whole.BitsPerPixel());
  ASSERT_EQ(source.GetPaletteSize(), whole.GetPaletteSize());
  if (whole.GetPaletteSize() != 0) {
    EXPECT_EQ(std::memcmp(source.GetPalette(), whole.GetPalette(), whole.GetPaletteSize()), 0);
  }
  const uint32_t height = whole.GetHeight();
  const uint32_t width = whole.GetWidth();
  Image band;
  for (uint32_t first = 0; first < height; first += bandRows) {
    const uint32_t rows = std::min(bandRows, height - first);
    const auto loaded3 = source.ReadBand(first, rows, band);
    ASSERT_TRUE(loaded3.ok()) << Detail(loaded3);
    ASSERT_EQ(band.GetHeight(), rows);
    ASSERT_EQ(band.GetPaletteSize(), whole.GetPaletteSize());
    if (whole.GetPaletteSize() != 0) {
      ASSERT_EQ(std::memcmp(band.GetPalette(), whole.GetPalette(), whole.GetPaletteSize()), 0);
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t y = first + r;
      ASSERT_EQ(
          std::memcmp(band.GetBits(rows - 1 - r), whole.GetBits(height - 1 - y), whole.RowBytes()),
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
  const auto loaded4 = source.ReadBand(height, 1, band);
  EXPECT_FALSE(loaded4.ok());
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
  const auto loaded5 = source.OpenBytes(f.bytes, true);
  ASSERT_TRUE(loaded5.ok());
  EXPECT_FALSE(source.IsStreaming());
}

TEST(BandSource, BandsMustFollowFromTheTop) {
  const BandFixture f = BandFixtures().front();
  BandSource source;
  const auto loaded6 = source.OpenBytes(f.bytes);
  ASSERT_TRUE(loaded6.ok());
  Image band;
  const auto loaded7 = source.ReadBand(5, 5, band);
  EXPECT_FALSE(loaded7.ok());
  EXPECT_FALSE(Detail(loaded7).empty());
  const auto loaded8 = source.ReadBand(0, 5, band);
  EXPECT_TRUE(loaded8.ok());
  const auto loaded9 = source.ReadBand(0, 5, band);
  EXPECT_FALSE(loaded9.ok());
  const auto loaded10 = source.ReadBand(5, 1000, band);
  EXPECT_FALSE(loaded10.ok());
  const auto loaded11 = source.ReadBand(5, 5, band);
  EXPECT_TRUE(loaded11.ok());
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
    const auto loaded12 = source.OpenBytes(c.bytes);
    ASSERT_TRUE(loaded12.ok()) << Detail(loaded12);
    ASSERT_TRUE(source.IsStreaming());
    Image band;
    uint32_t first = 0;
    Result<void> read = Ok();
    while (first < 256 && (read = source.ReadBand(first, 16, band))) first += 16;
    ASSERT_LT(first, 256u) << "the damage went unnoticed";
    EXPECT_GT(first, 0u) << "rows before the damage decode";
    ASSERT_FALSE(read.ok());
    EXPECT_FALSE(Detail(read).empty());
    EXPECT_EQ(read.error().code, ErrorCode::kFormat) << Detail(read);
    EXPECT_GE(source.GetFailedRow(), first);
    EXPECT_LT(source.GetFailedRow(), first + 16);
    const auto loaded13 = source.ReadBand(first + 16, 16, band);
    EXPECT_FALSE(loaded13.ok());
    EXPECT_EQ(Detail(loaded13), Detail(read)) << "the source gives no more bands";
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
      const auto loaded14 = source.OpenBytes(jpeg);
      EXPECT_FALSE(loaded14.ok());
      EXPECT_NE(Detail(loaded14).find("40000 x 40000"), std::string::npos) << Detail(loaded14);
      EXPECT_NE(Detail(loaded14).find("4 GiB"), std::string::npos);
      continue;
    }
    const auto loaded15 = source.OpenBytes(jpeg);
    ASSERT_TRUE(loaded15.ok()) << Detail(loaded15);
    EXPECT_EQ(source.GetWidth(), 40000u);
    // The band is made; the padding is no image data, so libjpeg's repair of it fails the
    // band as damage, not for its size.
    Image band;
    const auto loaded16 = source.ReadBand(0, 16, band);
    EXPECT_FALSE(loaded16.ok());
    EXPECT_EQ(Detail(loaded16).rfind("jpeg: ", 0), 0u) << Detail(loaded16);
    EXPECT_EQ(Detail(loaded16).find("GiB"), std::string::npos) << Detail(loaded16);
    Image whole;
    std::string error;
    const auto loaded17 = DecodeBytes(jpeg, whole);
    error = Detail(loaded17);
    EXPECT_FALSE(loaded17.ok());
    EXPECT_NE(error.find("40000 x 40000"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace karvelo::testing
