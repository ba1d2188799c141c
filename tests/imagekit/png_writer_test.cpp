/*
 * Builds images in memory, saves them in a temporary folder and checks the outcome. The first two
 * tests send palette, RGB and alpha images through one local helper, which passes on the number of
 * PLTE entries expected, 0 where there is no palette. The other two cover refusals and failed
 * writes: the error that comes back and what is left on disk.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "imagekit/image.h"
#include "support/image_builders.h"
#include "support/png_expect.h"
#include "support/png_inspect.h"
#include "support/result_detail.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

using testing::InspectPng;
using testing::PackRgba;

// Values wrap to a byte, so entry 40 starts with 280 - 256 = 24. The second value, 255 - i,
// differs for every index up to 255, so no two palette entries are equal.
RgbQuad Entry(uint32_t i) {
  return {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3),
          0};
}

// Each call gets its own folder, so no save meets a file left by an earlier case.
void ExpectSavedExactly(Image& image, size_t expectedPlte, const std::string& label) {
  SCOPED_TRACE(label);
  testing::TempDir dir;
  testing::ExpectSavedExactly(image, dir.File("tile.png"), expectedPlte);
}

TEST(PngWriter, PaletteTilesAndThePlteSizeRule) {
  // Below 65536 pixels the palette is cut after the highest index in use; from there on it is
  // written whole. 1-bit images keep 2 entries either way. 256 × 255 = 65280 pixels with indices
  // up to 199 give 200 entries, while 256 × 256 = 65536 pixels give all 256.
  struct Case {
    const char* label;
    uint32_t w, h, bpp;
    uint8_t (*index)(uint32_t, uint32_t);
    size_t plte;
  };
  const Case cases[] = {
      {"1-bit small: always 2", 5, 3, 1,
       [](uint32_t x, uint32_t y) -> uint8_t { return 0 * (x + y); }, 2},
      {"1-bit large: always 2", 256, 256, 1,
       [](uint32_t x, uint32_t y) -> uint8_t { return (x ^ y) & 1; }, 2},
      {"4-bit odd width, highest 9", 9, 3, 4,
       [](uint32_t x, uint32_t y) -> uint8_t { return (x + y) % 10; }, 10},
      {"4-bit all index 0", 9, 9, 4, [](uint32_t, uint32_t) -> uint8_t { return 0; }, 1},
      {"8-bit all index 0", 9, 9, 8, [](uint32_t, uint32_t) -> uint8_t { return 0; }, 1},
      {"8-bit 256x255: cut", 256, 255, 8,
       [](uint32_t x, uint32_t y) -> uint8_t { return (x + y) % 200; }, 200},
      {"8-bit 256x256: full", 256, 256, 8,
       [](uint32_t x, uint32_t y) -> uint8_t { return (x + y) % 200; }, 256},
      {"4-bit 65536 pixels: full", 1024, 64, 4, [](uint32_t, uint32_t) -> uint8_t { return 1; },
       16},
  };
  for (const auto& c : cases) {
    Image image = testing::MakePaletteImage(c.w, c.h, c.bpp, c.index, Entry);
    ExpectSavedExactly(image, c.plte, c.label);
  }
}

TEST(PngWriter, RgbAndRgbaTiles) {
  auto colour = [](uint32_t x, uint32_t y) {
    return RgbQuad{static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 50),
                   static_cast<uint8_t>(x * y), 0};
  };
  Image rgb = testing::MakeRgbImage(5, 4, colour);
  ExpectSavedExactly(rgb, 0, "24-bit");

  Image rgba = testing::MakeRgbImage(5, 4, colour);
  ASSERT_TRUE(rgba.AlphaCreate().ok());
  for (int i = 0; i < 20; ++i) rgba.GetAlpha()[i] = static_cast<uint8_t>(i * 13);
  ExpectSavedExactly(rgba, 0, "24-bit with alpha");

  // A palette image with an alpha plane is written as RGBA with its PLTE beside the pixels,
  // cut by the same rule.
  Image paletteAlpha = testing::MakePaletteImage(
      6, 3, 4, [](uint32_t x, uint32_t) -> uint8_t { return static_cast<uint8_t>(x); }, Entry);
  ASSERT_TRUE(paletteAlpha.AlphaCreate().ok());
  for (int i = 0; i < 18; ++i) paletteAlpha.GetAlpha()[i] = static_cast<uint8_t>(255 - i);
  // The index is the column, 0 to 5, so 6 of the 16 possible entries are kept.
  ExpectSavedExactly(paletteAlpha, 6, "4-bit with alpha");
}

TEST(PngWriter, RefusesAndReportsFailures) {
  testing::TempDir dir;
  Image empty;
  const auto loaded1 = empty.Save(dir.File("a.png"), ImageFormat::kPng);
  EXPECT_FALSE(loaded1.ok());

  Image image = testing::MakeRgbImage(64, 64, [](uint32_t x, uint32_t y) {
    return RgbQuad{static_cast<uint8_t>(x * 31 + y), static_cast<uint8_t>(y * 17), 3, 0};
  });
  const auto loaded2 = image.Save(dir.File("a.bmp"), ImageFormat::kAuto);
  EXPECT_FALSE(loaded2.ok());
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.bmp")));
  const auto loaded3 = image.Save(dir.File("no/such/folder/a.png"), ImageFormat::kPng);
  EXPECT_FALSE(loaded3.ok());
  EXPECT_NE(Detail(loaded3).find("cannot open"), std::string::npos) << Detail(loaded3);
  // Refused before any file is touched.
  testing::WriteText(dir.File("wide.png"), "kept");
  Image wide;
  // One pixel wider than the limit quoted in the error; at 1 bit a pixel the row takes only about
  // 125 KB.
  ASSERT_TRUE(wide.Create(1000001, 1, 1).ok());
  const auto loaded4 = wide.Save(dir.File("wide.png"), ImageFormat::kPng);
  EXPECT_FALSE(loaded4.ok());
  EXPECT_NE(Detail(loaded4).find("1000000 pixels"), std::string::npos) << Detail(loaded4);
  EXPECT_EQ(testing::ReadText(dir.File("wide.png")), "kept");
  // An existing file is replaced.
  testing::WriteBytes(dir.File("old.png"), std::vector<unsigned char>(100000, 'x'));
  // The old 100000 bytes exceed the 64 × 64 × 3 = 12288 bytes of raw pixels, so writing over them
  // without truncating would leave a tail of x.
  const auto loaded5 = image.Save(dir.File("old.png"), ImageFormat::kPng);
  ASSERT_TRUE(loaded5.ok());
  EXPECT_TRUE(InspectPng(dir.File("old.png")));
}

TEST(PngWriter, AFailedWriteLeavesTheOldFileAndNoPart) {
  // A file size limit makes every write past 300 bytes fail with EFBIG, root or not.
  testing::TempDir dir;
  Image image = testing::MakeRgbImage(200, 200, [](uint32_t x, uint32_t y) {
    return RgbQuad{static_cast<uint8_t>(x * x + y), static_cast<uint8_t>(y * 7 ^ x),
                   static_cast<uint8_t>(x * y), 0};
  });
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write return EFBIG instead.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit drops, so the old one can be restored without privileges.
  small.rlim_cur = 300;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::WriteText(dir.File("tile.png"), "the earlier tile");
  const auto loaded6 = image.Save(dir.File("tile.png"), ImageFormat::kPng);
  const bool saved = loaded6.ok();
  // The limit holds for the whole process, so it is lifted before the checks below can write any
  // output.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  ASSERT_FALSE(loaded6.ok());
  EXPECT_EQ(loaded6.error().detail, "File too large");
  EXPECT_EQ(loaded6.error().code, ErrorCode::kSystem);
  EXPECT_EQ(loaded6.error().systemError, EFBIG);
  EXPECT_EQ(loaded6.error().path, dir.File("tile.png"));
  EXPECT_EQ(testing::ReadText(dir.File("tile.png")), "the earlier tile");
  // One entry means the earlier tile alone; a leftover partial file would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace karvelo
