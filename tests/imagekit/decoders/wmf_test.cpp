#include <gtest/gtest.h>

#include "imagekit/decoders/decode_support.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/decoder_test_util.h"
#include "support/raster_builders.h"

namespace karvelo::testing {
namespace {

Result<void> LoadBytes(const Bytes& bytes, Image& image, const char* name = "source.wmf") {
  ScratchDir dir;
  return image.Load(dir.Write(name, bytes));
}

// Left half red, right half blue, no outlines, in a 40 x 30 window.
std::vector<Bytes> TwoHalves() {
  auto brush = [](uint8_t r, uint8_t g, uint8_t b) {
    return WmfRecord(0x02FC, {0, static_cast<uint16_t>(r | (g << 8)), b, 0});  // CreateBrushIndirect
  };
  return {
      WmfRecord(0x020B, {0, 0}),     // SetWindowOrg
      WmfRecord(0x020C, {30, 40}),   // SetWindowExt
      WmfRecord(0x02FA, {5, 0, 0, 0, 0}),  // CreatePenIndirect: null pen
      WmfRecord(0x012D, {0}),        // SelectObject
      brush(255, 0, 0),
      WmfRecord(0x012D, {1}),
      WmfRecord(0x041B, {30, 20, 0, 0}),   // Rectangle bottom, right, top, left
      brush(0, 0, 255),
      WmfRecord(0x012D, {2}),
      WmfRecord(0x041B, {30, 40, 0, 20}),
  };
}

// libwmf needs its fonts even for pictures without text; without them there is nothing to test.
#define SKIP_WITHOUT_RENDERER(loaded)                                   \
  if (Detail(loaded).find("fonts") != std::string::npos ||              \
      Detail(loaded).find("no metafile renderer") != std::string::npos) \
  GTEST_SKIP() << Detail(loaded)

TEST(WmfDecoder, RendersPlaceableAndStandardMetafilesTo24Bits) {
  Image image;
  const auto loaded1 = LoadBytes(BuildWmf(TwoHalves(), 40, 30), image, "renamed.tga");
  const bool ok = loaded1.ok();
  if (!ok) SKIP_WITHOUT_RENDERER(loaded1);
  ASSERT_TRUE(ok) << Detail(loaded1);
  EXPECT_EQ(image.GetWidth(), 40u);
  EXPECT_EQ(image.GetHeight(), 30u);
  EXPECT_EQ(image.BitsPerPixel(), 24u);
  EXPECT_FALSE(image.HasAlpha());
  EXPECT_EQ(PixelAt(image, 5, 15), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(image, 34, 15), (Rgba{0, 0, 255, 255}));

  Image standard;
  const auto loaded2 = LoadBytes(BuildWmf(TwoHalves(), 0, 0), standard);
  ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
  EXPECT_EQ(standard.BitsPerPixel(), 24u);
  EXPECT_GT(standard.GetWidth(), 0u);
}

TEST(WmfDecoder, HugeFramesAreScaledDownToThePixelCap) {
  // 32000 x 16000 inches at 96 dots per inch; a small cap keeps the test quick.
  decode::SetMaxDecodePixels(uint64_t{1} << 16);
  Image image;
  const auto loaded3 = LoadBytes(BuildWmf(TwoHalves(), 32000, 16000, 1), image);
  const bool ok = loaded3.ok();
  decode::SetMaxDecodePixels(decode::kMaxDecodePixels);
  if (!ok) SKIP_WITHOUT_RENDERER(loaded3);
  ASSERT_TRUE(ok) << Detail(loaded3);
  EXPECT_LE(uint64_t{image.GetWidth()} * image.GetHeight(), uint64_t{1} << 16);
  EXPECT_NEAR(double(image.GetWidth()) / image.GetHeight(), 2.0, 0.05);
}

// Saved drawing states nested past the bound are refused before anything is drawn, on every
// system; nested up to it, or saved and restored any number of times, they draw.
TEST(WmfDecoder, SavedStatesNestedPastTheBoundAreRefused) {
  const Bytes save = WmfRecord(0x001E, {});
  const Bytes restore = WmfRecord(0x0127, {0xFFFF});  // back one state
  std::vector<Bytes> tooDeep(1025, save);
  std::vector<Bytes> deepest(1024, save);
  std::vector<Bytes> pairs;
  for (int i = 0; i < 5000; ++i) pairs.insert(pairs.end(), {save, restore});
  for (std::vector<Bytes>* records : {&tooDeep, &deepest, &pairs}) {
    const std::vector<Bytes> halves = TwoHalves();
    records->insert(records->end(), halves.begin(), halves.end());
  }
  Image refused;
  const auto loaded4 = LoadBytes(BuildWmf(tooDeep, 40, 30), refused);
  EXPECT_FALSE(loaded4.ok());
  EXPECT_EQ(Detail(loaded4),
            "wmf: 1025 drawing states saved one inside another; at most 1024 are drawn");
  for (const std::vector<Bytes>* records : {&deepest, &pairs}) {
    Image image;
    const auto loaded5 = LoadBytes(BuildWmf(*records, 40, 30), image);
    const bool ok = loaded5.ok();
    if (!ok) SKIP_WITHOUT_RENDERER(loaded5);
    ASSERT_TRUE(ok) << Detail(loaded5);
    EXPECT_EQ(PixelAt(image, 5, 15), (Rgba{255, 0, 0, 255}));
  }
}

TEST(WmfDecoder, DamagedMetafilesAndEmfAreNotRecognised) {
  const Bytes good = BuildWmf(TwoHalves(), 40, 30);
  EXPECT_TRUE(kWmfDecoder.test(good));
  Bytes badChecksum = good;
  badChecksum[20] ^= 1;
  Bytes noEnd(good.begin(), good.end() - 6);
  Bytes overrun = good;
  overrun[22 + 18] = 0xFF;  // first record claims more words than the file has
  Bytes hugeMaxRecord = good;  // the header's largest record: 0x42490000 words (found by fuzzing)
  hugeMaxRecord[22 + 14] = 0x49;
  hugeMaxRecord[22 + 15] = 0x42;
  // The start of an enhanced metafile: EMR_HEADER record with the " EMF" signature.
  Bytes emf(88, 0);
  emf[0] = 1;
  emf[4] = 88;
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  for (const Bytes& b : {badChecksum, noEnd, overrun, hugeMaxRecord, emf}) {
    EXPECT_FALSE(kWmfDecoder.test(b));
    Image image;
    const auto loaded6 = LoadBytes(b, image);
    EXPECT_FALSE(loaded6.ok());
    EXPECT_EQ(Detail(loaded6), "Unknown or wrong format");
  }
}

}  // namespace
}  // namespace karvelo::testing
