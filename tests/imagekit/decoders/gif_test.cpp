/*
 * Checks the GIF decoder on files built from descriptions, where each pixel's index and colour is
 * known. Cases supplies the pictures, and two other tests reuse them by cutting the files short or
 * overwriting their second half. The decoded image has the size of the screen rather than of the
 * frame, so pixels the first frame does not cover must come back transparent. Later frames must
 * leave no trace.
 */
#include <gtest/gtest.h>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/cut_files.h"
#include "support/decoder_test_util.h"
#include "support/gif_builder.h"

namespace karvelo::testing {
namespace {

constexpr uint32_t kW = 13;
// Interlacing sends rows 0 and 8, then 4, then 2, 6 and 10, then the odd rows, so 11 rows give
// each of the four passes something to place.
constexpr uint32_t kH = 11;  // every interlace pass has rows

// Red and blue wrap past 255 in large palettes, but green differs for each of up to 256 entries.
// The seed shifts red, so that two palettes can be told apart.
std::vector<GifColour> Palette(uint32_t n, uint8_t seed) {
  std::vector<GifColour> p;
  for (uint32_t i = 0; i < n; ++i)
    p.push_back({static_cast<uint8_t>(i * 9 + seed), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
  return p;
}

GifFrame Frame(uint32_t w, uint32_t h, uint32_t colours, uint32_t seed = 0) {
  GifFrame f;
  f.width = w;
  f.height = h;
  // Sixteen colours give 0, 7, 14, 5 and so on. A seed of 5 changes each of those indices, so a
  // second frame drawn by mistake would show.
  for (uint32_t i = 0; i < w * h; ++i) f.indices.push_back(static_cast<uint8_t>((i * 7 + seed) % colours));
  return f;
}

Result<void> LoadBytes(const Bytes& bytes, Image& image, const char* name = "source.gif") {
  ScratchDir dir;
  return image.Load(dir.Write(name, bytes));
}

struct Case {
  const char* name;
  GifDesc desc;
  uint32_t bpp;
  // Kept apart from the description because a frame may bring its own palette, which then replaces
  // the global one.
  std::vector<GifColour> palette;  // the palette the first frame uses
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto screen = [](std::vector<GifColour> global, std::vector<GifFrame> frames) {
    GifDesc s;
    s.screenWidth = kW;
    s.screenHeight = kH;
    s.globalPalette = std::move(global);
    s.frames = std::move(frames);
    return s;
  };
  cases.push_back({"two colours", screen(Palette(2, 1), {Frame(kW, kH, 2)}), 1, Palette(2, 1)});
  GifFrame interlaced = Frame(kW, kH, 16);
  interlaced.interlaced = true;
  cases.push_back({"16 colours interlaced", screen(Palette(16, 2), {interlaced}), 4, Palette(16, 2)});
  // The global palette of this case has only two colours, so a decoder that ignored the local one
  // could not produce the expected colours.
  GifFrame local = Frame(kW, kH, 256);
  local.localPalette = Palette(256, 3);
  cases.push_back({"local palette wins", screen(Palette(2, 4), {local}), 8, Palette(256, 3)});
  GifFrame transparent = Frame(kW, kH, 16);
  transparent.transparent = 3;
  cases.push_back({"transparent index", screen(Palette(16, 5), {transparent}), 4, Palette(16, 5)});
  GifFrame small = Frame(5, 4, 4);
  small.left = 2;
  small.top = 3;
  // The frame covers x from 2 to 6 and y from 3 to 6. Four colours need two bits, but the image is
  // expected at 4.
  cases.push_back({"frame inside the screen", screen(Palette(4, 6), {small}), 4, Palette(4, 6)});
  cases.push_back({"only the first frame", screen(Palette(16, 7), {Frame(kW, kH, 16), Frame(kW, kH, 16, 5)}), 4,
                   Palette(16, 7)});
  return cases;
}

TEST(GifDecoder, DecodesFirstFrameWithItsPaletteAndTransparency) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Bytes file = BuildGif(c.desc);
    ASSERT_FALSE(file.empty());
    Image image;
    const auto loaded1 = LoadBytes(file, image, "renamed.tif");
    ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
    ASSERT_EQ(image.GetWidth(), kW);
    ASSERT_EQ(image.GetHeight(), kH);
    EXPECT_EQ(image.BitsPerPixel(), c.bpp);
    const GifFrame& f = c.desc.frames[0];
    const bool partial = f.width != kW || f.height != kH;
    EXPECT_EQ(image.HasAlpha(), f.transparent >= 0 || partial);
    for (uint32_t i = 0; i < c.palette.size(); ++i) {
      // GifColour starts with red and RgbQuad with blue, hence the reversed order.
      EXPECT_EQ(image.GetPalette()[i], (RgbQuad{c.palette[i][2], c.palette[i][1], c.palette[i][0], 0}));
    }
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        const bool inside = x >= f.left && x < f.left + f.width && y >= f.top && y < f.top + f.height;
        const Rgba got = PixelAt(image, x, y);
        if (!inside) {
          EXPECT_EQ(got.alpha, 0) << x << "," << y;
          continue;
        }
        // Indices count from the frame's own corner. In the small frame, (4, 5) on the screen is
        // (5 - 3) * 5 + (4 - 2) = 12.
        const uint8_t index = f.indices[(y - f.top) * f.width + (x - f.left)];
        ASSERT_EQ(IndexAt(image, x, y), index) << x << "," << y;
        const GifColour& colour = c.palette[index];
        const uint8_t alpha = static_cast<int>(index) == f.transparent ? 0 : 255;
        EXPECT_EQ(got, (Rgba{colour[0], colour[1], colour[2], alpha})) << x << "," << y;
      }
    }
  }
}

// A file cut anywhere before the end of the first frame's data fails, inside the data naming
// the row; so does data whose code stream stops early with its blocks and trailer whole.
TEST(GifDecoder, DataThatEndsEarlyFailsAtItsRow) {
  for (const Case& c : Cases()) {
    const Bytes full = BuildGif(c.desc);
    const GifImageData data = FirstImageData(full);
    ExpectEveryCutFails(c.name, full, {data.from, data.end, 3},
                        [](const Bytes& b, Image& image) { return LoadBytes(b, image); });
    if (c.desc.frames.size() != 1) continue;
    Image image;
    const auto loaded2 = LoadBytes(WithImageDataCut(full, 0.6), image);
    EXPECT_FALSE(loaded2.ok()) << c.name;
    EXPECT_NE(Detail(loaded2).find("gif: the source ends early at row "), std::string::npos)
        << c.name << ": " << Detail(loaded2);
  }
}

TEST(GifDecoder, GarbageDataFailsOrDecodes) {
  for (const Case& c : Cases()) {
    Bytes garbage = BuildGif(c.desc);
    // The first half and the very last byte stay as they were. The filler depends only on the
    // position, so a failure can be repeated. Either outcome is accepted, but a refusal must carry
    // a message.
    for (size_t i = garbage.size() / 2; i + 1 < garbage.size(); ++i) {
      garbage[i] = static_cast<uint8_t>(i * 53);
    }
    Image image;
    const auto loaded3 = LoadBytes(garbage, image);
    if (!loaded3.ok()) {
      EXPECT_FALSE(Detail(loaded3).empty());
    }
  }
}

TEST(GifDecoder, RefusesScreensTheFileCannotBack) {
  GifDesc huge;
  // A screen of more than four billion pixels, backed by a frame of only four.
  huge.screenWidth = 65535;
  huge.screenHeight = 65535;
  huge.globalPalette = Palette(2, 0);
  huge.frames = {Frame(2, 2, 2)};
  GifDesc empty;
  empty.globalPalette = Palette(2, 0);
  empty.frames = {Frame(0, 0, 2)};
  for (const GifDesc& desc : {huge, empty}) {
    Image image;
    const auto loaded4 = LoadBytes(BuildGif(desc), image);
    EXPECT_FALSE(loaded4.ok());
    EXPECT_FALSE(Detail(loaded4).empty());
  }
}

TEST(GifDecoder, ContentTest) {
  EXPECT_TRUE(kGifDecoder.test(Bytes{'G', 'I', 'F', '8', '9', 'a'}));
  EXPECT_TRUE(kGifDecoder.test(Bytes{'G', 'I', 'F', '8', '7', 'a'}));
  EXPECT_FALSE(kGifDecoder.test(Bytes{'G', 'I', 'F', '8', '8', 'a'}));
  EXPECT_FALSE(kGifDecoder.test(Bytes{'G', 'I', 'F'}));
}

}  // namespace
}  // namespace karvelo::testing
