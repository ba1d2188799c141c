// Metafiles drawn by the system: WMF and EMF at the size the other renderers use (96 dots per
// inch of the picture's own frame), over white, to 24 bits.
#include <gtest/gtest.h>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/decoder_test_util.h"
#include "support/emf_builder.h"
#include "support/raster_builders.h"

namespace karvelo::testing {
namespace {

Result<void> LoadBytes(const Bytes& bytes, Image& image, const char* name) {
  ScratchDir dir;
  return image.Load(dir.Write(name, bytes));
}

TEST(MetafileGdi, EmfIsDrawnAtItsFrameSize) {
  Image image;
  // Recognised by content, whatever the name says.
  const auto loaded1 = LoadBytes(TwoHalvesEmf(), image, "picture.wmf");
  ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
  EXPECT_EQ(image.GetWidth(), 240u);
  EXPECT_EQ(image.GetHeight(), 120u);
  EXPECT_EQ(image.BitsPerPixel(), 24u);
  EXPECT_FALSE(image.HasAlpha());
  EXPECT_EQ(PixelAt(image, 10, 60), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(image, 230, 60), (Rgba{0, 0, 255, 255}));
}

TEST(MetafileGdi, PlaceableWmfIsDrawnAtItsBoundingBox) {
  // A 40 × 30 window over a bounding box of 80 × 60 units at 192 units per inch: 40 × 30
  // pixels at 96 dots per inch, red left of x = 20, blue right of it.
  const auto brush = [](uint8_t r, uint8_t b) {
    return WmfRecord(0x02FC, {0, static_cast<uint16_t>(r), b, 0});  // CreateBrushIndirect
  };
  const Bytes wmf = BuildWmf({WmfRecord(0x020B, {0, 0}),             // SetWindowOrg
                              WmfRecord(0x020C, {30, 40}),           // SetWindowExt
                              WmfRecord(0x02FA, {5, 0, 0, 0, 0}),    // null pen
                              WmfRecord(0x012D, {0}),                // SelectObject
                              brush(255, 0), WmfRecord(0x012D, {1}),
                              WmfRecord(0x041B, {31, 20, 0, 0}),     // Rectangle
                              brush(0, 255), WmfRecord(0x012D, {2}),
                              WmfRecord(0x041B, {31, 41, 0, 20})},
                             80, 60, 192);
  Image image;
  const auto loaded2 = LoadBytes(wmf, image, "picture.wmf");
  ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
  EXPECT_EQ(image.GetWidth(), 40u);
  EXPECT_EQ(image.GetHeight(), 30u);
  EXPECT_EQ(image.BitsPerPixel(), 24u);
  EXPECT_EQ(PixelAt(image, 5, 15), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(PixelAt(image, 34, 15), (Rgba{0, 0, 255, 255}));
}

TEST(MetafileGdi, DamagedEmfIsNotRecognised) {
  const Bytes good = TwoHalvesEmf();
  ASSERT_TRUE(kWmfDecoder.test(good));
  Bytes noEnd(good.begin(), good.end() - 20);
  Bytes overrun = good;
  overrun[88 + 4] = 0xF0;  // the first record after the header claims more than the file
  Bytes oddSize = good;
  oddSize[88 + 4] = 13;
  for (const Bytes& bytes : {noEnd, overrun, oddSize}) {
    EXPECT_FALSE(kWmfDecoder.test(bytes));
    Image image;
    const auto loaded3 = LoadBytes(bytes, image, "damaged.emf");
    EXPECT_FALSE(loaded3.ok());
    EXPECT_EQ(Detail(loaded3), "Unknown or wrong format");
  }
}

}  // namespace
}  // namespace karvelo::testing
