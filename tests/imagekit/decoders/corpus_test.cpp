// Files written by other encoders (ImageMagick, netpbm, Pillow, the libraries' own tools; see
// tests/data/decoders/README.md) decode to the patterns they were made from, whatever their
// file name says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "imagekit/image.h"
#include "support/decoder_test_util.h"
#include "support/temp_dir.h"

namespace karvelo::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(KARVELO_TEST_DATA) / "decoders";

// The patterns of make_corpus.sh.
Rgba ColourPattern(uint32_t x, uint32_t y) {
  // 66 and 132 are what 8 and 16 in a five-bit channel round to (8 * 255 / 31 = 65.8, 16 * 255 /
  // 31 = 131.6), so five-bit files can match exactly.
  static constexpr Rgba kColours[8] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {255, 0, 0, 255},
                                       {0, 255, 0, 255},   {0, 0, 255, 255},     {132, 66, 0, 255},
                                       {66, 132, 255, 255}, {255, 132, 66, 255}};
  // Cells are 4 wide and 3 high, and each row of cells moves on by two colours: at (5, 4) the
  // index is 1 + 2 = 3, green.
  return kColours[(x / 4 + (y / 3) * 2) % 8];
}
uint8_t GrayLevel(uint32_t x, uint32_t y) {
  static constexpr uint8_t kLevels[4] = {0, 66, 132, 255};
  return kLevels[(x / 4 + y / 3) % 4];
}
Rgba GrayPattern(uint32_t x, uint32_t y) {
  const uint8_t g = GrayLevel(x, y);
  return {g, g, g, 255};
}
Rgba MonoPattern(uint32_t x, uint32_t y) {
  const uint8_t v = ((x / 3 + y / 2) % 2) ? 0 : 255;  // PBM 1 is black
  return {v, v, v, 255};
}
Rgba BlocksPattern(uint32_t x, uint32_t y) {
  // Makes each 8 x 8 square one flat colour: black and white above, red and green below in a 16 x
  // 16 picture.
  return ColourPattern(x / 8 * 4, y / 8 * 3);
}

struct Expectation {
  uint32_t width, height;
  Rgba (*pattern)(uint32_t, uint32_t);
  int tolerance;    // per channel; lossy files only
  int alphaRule;    // 0 opaque, 1 alpha 255 where x < 8 (ImageMagick), 2 where gray >= 132 (Pillow)
};

// The file name alone selects the expectation, and the first match wins. A name with no known part
// must match the colour pattern exactly, so a new lossy file needs "_blocks" or "565" in its name.
Expectation ExpectationFor(const std::string& name) {
  const bool alphaIm = name.find("argb") != std::string::npos;
  const bool alphaPil = name.find("rgba") != std::string::npos;
  const int alpha = alphaIm ? 1 : alphaPil ? 2 : 0;
  if (name.find("_blocks") != std::string::npos) return {16, 16, BlocksPattern, 4, 0};
  // 6 bits of green cannot hold 66 or 132 exactly.
  if (name.find("565") != std::string::npos) return {17, 11, ColourPattern, 2, 0};
  if (name.find("_gray") != std::string::npos) return {17, 11, GrayPattern, 0, 0};
  if (name.find("_mono") != std::string::npos) return {17, 11, MonoPattern, 0, 0};
  return {17, 11, ColourPattern, 0, alpha};
}

uint8_t ExpectedAlpha(int rule, uint32_t x, uint32_t y) {
  if (rule == 1) return x < 8 ? 255 : 0;
  if (rule == 2) return GrayLevel(x, y) >= 132 ? 255 : 0;
  return 255;
}

// A failed ASSERT leaves only this function, so the caller goes on to its next check. The size is
// compared first because the loops read pixels up to the expected width and height.
void CheckPixels(const Image& image, const Expectation& e) {
  ASSERT_EQ(image.GetWidth(), e.width);
  ASSERT_EQ(image.GetHeight(), e.height);
  for (uint32_t y = 0; y < e.height; ++y) {
    for (uint32_t x = 0; x < e.width; ++x) {
      const Rgba got = PixelAt(image, x, y);
      const Rgba want = e.pattern(x, y);
      const uint8_t alpha = ExpectedAlpha(e.alphaRule, x, y);
      ASSERT_EQ(got.alpha, alpha) << "at " << x << "," << y;
      if (alpha == 0) continue;  // encoders may drop the colour of invisible pixels
      ASSERT_LE(std::abs(got.red - want.red), e.tolerance) << got << " vs " << want << " at " << x << "," << y;
      ASSERT_LE(std::abs(got.green - want.green), e.tolerance) << got << " vs " << want << " at " << x << "," << y;
      ASSERT_LE(std::abs(got.blue - want.blue), e.tolerance) << got << " vs " << want << " at " << x << "," << y;
    }
  }
}

TEST(DecoderCorpus, EveryFileDecodesToItsPatternUnderAnyName) {
  ASSERT_TRUE(fs::is_directory(kCorpus));
  ScratchDir scratch;
  size_t files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(kCorpus)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    // The notes and the script that sit beside the pictures are not pictures.
    if (ext == ".md" || ext == ".sh") continue;
    SCOPED_TRACE(name);
    ++files;
    const Expectation e = ExpectationFor(name);
    Image image;
    const auto loaded1 = image.Load(entry.path().string());
    ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
    CheckPixels(image, e);
    // The same bytes under a name that points elsewhere.
    const std::string renamed = scratch.Write(ext == ".png" ? "map.bmp" : "map.png", ReadBytes(entry.path().string()));
    Image again;
    const auto loaded2 = again.Load(renamed);
    ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
    // Both loads must agree exactly, even for lossy files, since only the name has changed: a PNG
    // is called .bmp and any other file .png.
    EXPECT_EQ(AllPixels(again), AllPixels(image));
  }
  // Without a minimum count, an empty or half-filled directory would pass, as the loop would have
  // little or nothing to check.
  EXPECT_GE(files, 40u);
}

}  // namespace
}  // namespace karvelo::testing
