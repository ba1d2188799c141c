#include "imagekit/nearest_entry.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

#include "support/image_builders.h"

namespace karvelo {
namespace {

using testing::ReferenceNearest;

// Entries on a lattice repeat and sit at equal distances from many colours; pixels four levels
// off the lattice of 8 are halfway between entries. Pixels keep to a 40-level box (a few cells
// of the finder's grid, at a place that changes with each palette) so that most of them are
// answered from the cells' candidate lists, not from the whole-palette search of a cell's
// first colours.
struct PaletteKind {
  const char* name;
  std::function<uint8_t(std::mt19937&)> entryChannel;
};

TEST(NearestEntryFinder, GivesTheOrderedSearchsEntryForEveryPaletteSize) {
  const PaletteKind kinds[] = {
      {"coarse lattice", [](std::mt19937& r) { return uint8_t(r() % 5 * 60); }},
      {"fine lattice", [](std::mt19937& r) { return uint8_t(r() % 32 * 8); }},
      {"two levels", [](std::mt19937& r) { return uint8_t(r() % 2 * 255); }},
      {"random", [](std::mt19937& r) { return uint8_t(r()); }},
  };
  std::mt19937 random(11);
  for (const PaletteKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    for (uint32_t count = 1; count <= 256; ++count) {
      SCOPED_TRACE(count);
      std::array<RgbQuad, 256> palette{};
      for (uint32_t i = 0; i < count; ++i) {
        palette[i] = {kind.entryChannel(random), kind.entryChannel(random),
                      kind.entryChannel(random), uint8_t(random())};
      }
      NearestEntryFinder finder(palette.data(), count);
      const uint32_t corner = random() % 27 * 8;
      const auto channel = [&] {
        return uint8_t(corner + (random() % 2 == 0 ? random() % 5 * 8 + 4 : random() % 40));
      };
      for (int n = 0; n < 800; ++n) {
        const RgbQuad pixel{channel(), channel(), channel(), 0};
        ASSERT_EQ(finder.Find(pixel.blue, pixel.green, pixel.red),
                  ReferenceNearest(palette.data(), count, pixel))
            << int(pixel.red) << "," << int(pixel.green) << "," << int(pixel.blue);
      }
    }
  }
}

TEST(NearestEntryFinder, TieAtTheFarCornerOfABoxGoesToTheLowerIndex) {
  // Entry 1 at black and entry 0 at twice (c, c, c) are equally far from (c, c, c), the far
  // corner of the box 0 … c from black and the near corner from entry 0: entry 0 must win
  // there, however the search divides the cube. Colours of the box are asked first, so that
  // the search has had reason to prepare for it.
  for (uint8_t c : {7, 15, 31, 63, 127}) {
    SCOPED_TRACE(int(c));
    const std::array<RgbQuad, 2> palette{RgbQuad{uint8_t(2 * c), uint8_t(2 * c), uint8_t(2 * c), 0},
                                         RgbQuad{0, 0, 0, 0}};
    NearestEntryFinder finder(palette.data(), 2);
    for (uint8_t v = 0; v < c; ++v) {
      ASSERT_EQ(finder.Find(v, uint8_t(c - v), uint8_t(v / 2)),
                ReferenceNearest(palette.data(), 2, RgbQuad{v, uint8_t(c - v), uint8_t(v / 2), 0}));
    }
    EXPECT_EQ(finder.Find(c, c, c), 0);
  }
}

TEST(NearestEntryFinder, CornersOfTheCubeAndRepeatedAsks) {
  // The extreme channel values, asked twice (the second answer comes from the memo), onto a
  // palette that changes after the finder was made: the finder keeps its own copy.
  std::array<RgbQuad, 256> palette{};
  for (uint32_t i = 0; i < 256; ++i) {
    palette[i] = {uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11), 0};
  }
  const std::array<RgbQuad, 256> original = palette;
  NearestEntryFinder finder(palette.data(), 256);
  palette.fill(RgbQuad{});
  for (int pass = 0; pass < 2; ++pass) {
    for (uint8_t b : {0, 15, 16, 255}) {
      for (uint8_t g : {0, 15, 16, 255}) {
        for (uint8_t r : {0, 15, 16, 255}) {
          ASSERT_EQ(finder.Find(b, g, r),
                    ReferenceNearest(original.data(), 256, RgbQuad{b, g, r, 0}));
        }
      }
    }
  }
}

}  // namespace
}  // namespace karvelo
