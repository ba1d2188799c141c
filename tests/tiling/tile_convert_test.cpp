/*
 * Checks how tiles are cut out of an image and how their bit depth is changed, comparing the
 * pixels with the source, a second quantizer or a reference nearest-colour search. The usual path
 * creates a tile at the source's depth, fills it with ExtractTile, then runs PrepareTileDepth and
 * FinishTileDepth on it. These two share a palette buffer, so they need that order and the same
 * buffer. ExtractTile copies no palette, which is why the conversion is handed the source's
 * palette separately. Some tests also save the tile and check the resulting PNG.
 */
#include "tiling/tile_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "imagekit/image.h"
#include "support/image_builders.h"
#include "support/png_expect.h"
#include "support/result_detail.h"
#include "support/temp_dir.h"
#include "tiling/octree_quantizer.h"

namespace karvelo {
namespace {

using testing::AlphaAt;
using testing::ColourAt;
using testing::IndexAt;
using testing::ReferenceNearest;

// ----- ExtractTile -----

void ExpectTilesMatchSource(const Image& source, uint32_t tileW, uint32_t tileH) {
  const uint32_t W = source.GetWidth();
  const uint32_t H = source.GetHeight();
  for (uint32_t y = 0; y < H; y += tileH) {
    for (uint32_t x = 0; x < W; x += tileW) {
      // Tiles at the right and bottom edges shrink to what is left: with W 1001 and tiles of 300,
      // the one at x 900 is 101 wide.
      const uint32_t w = std::min(tileW, W - x);
      const uint32_t h = std::min(tileH, H - y);
      Image tile;
      ASSERT_TRUE(tile.Create(w, h, source.BitsPerPixel()).ok());
      ExtractTile(source, x, y, tile, w, h);
      for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; ++c) {
          // Below 24 bits the indices are compared, because the tile has no palette entries from
          // the source yet and its colours would say nothing.
          if (source.BitsPerPixel() == 24) {
            ASSERT_EQ(ColourAt(tile, c, r), ColourAt(source, x + c, y + r));
          } else {
            ASSERT_EQ(IndexAt(tile, c, r), IndexAt(source, x + c, y + r))
                << "tile at " << x << "," << y << " pixel " << c << "," << r;
          }
        }
      }
      // The palette is left as Create made it.
      for (uint32_t i = 0; i < tile.GetNumColors(); ++i) ASSERT_EQ(tile.GetPalette()[i], RgbQuad{});
    }
  }
}

// A fixed hash of the position, so each run sees the same pixels. Unsigned arithmetic wraps, and
// the multiplication binds tighter than the shift, so the result is the top byte of the last
// product. x and y go through different factors, so swapping them generally gives another value.
uint8_t Noise(uint32_t x, uint32_t y) {
  uint32_t v = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  v ^= v >> 15;
  return static_cast<uint8_t>(v * 0x2C1B3C6Du >> 24);
}

TEST(ExtractTile, EveryTilePixelIsItsSourcePixel) {
  struct Case {
    uint32_t W, H, bpp, tileW, tileH;
  };
  const Case cases[] = {
      {1001, 9, 1, 300, 4},  // x = 300, 600, 900: not byte aligned; last tile 101 wide
      {1001, 9, 1, 8, 9},    // byte aligned
      {1001, 7, 1, 1, 3},    // single-pixel columns
      {99, 11, 4, 7, 5},     // odd width: half the tiles start mid-byte
      {99, 11, 4, 1, 2},    {37, 13, 8, 10, 4}, {37, 13, 24, 10, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.bpp << "-bit " << c.W << "x" << c.H << " cut " << c.tileW << "x" << c.tileH);
    Image source;
    if (c.bpp == 24) {
      // Each channel takes its noise from different arguments, so swapped channels show up as
      // wrong colours.
      source = testing::MakeRgbImage(c.W, c.H, [](uint32_t x, uint32_t y) {
        return RgbQuad{Noise(x, y), Noise(y, x), Noise(x + 1, y), 0};
      });
    } else {
      source = testing::MakePaletteImage(
          c.W, c.H, c.bpp, [](uint32_t x, uint32_t y) { return Noise(x, y); },
          [](uint32_t) { return RgbQuad{}; });
    }
    ExpectTilesMatchSource(source, c.tileW, c.tileH);
  }
}

TEST(ExtractTile, OneBitTileAtThreeHundredStartsWithSourcePixelThreeHundred) {
  // Only pixels 300 and 1000 are set. Pixel 300 is the fifth bit from the top of byte 37 (300 = 37
  // × 8 + 4), so the copy has to shift by four bits to bring it to the top of the tile's first
  // byte.
  Image source = testing::MakePaletteImage(
      1001, 1, 1, [](uint32_t x, uint32_t) -> uint8_t { return x == 300 || x == 1000; },
      [](uint32_t) { return RgbQuad{}; });
  Image tile;
  ASSERT_TRUE(tile.Create(300, 1, 1).ok());
  ExtractTile(source, 300, 0, tile, 300, 1);
  EXPECT_EQ(tile.GetBits(0)[0], 0x80);
  Image last;
  ASSERT_TRUE(last.Create(101, 1, 1).ok());
  ExtractTile(source, 900, 0, last, 101, 1);
  EXPECT_EQ(IndexAt(last, 100, 0), 1);
  EXPECT_EQ(last.GetBits(0)[12], 0x08);  // pixel 100 is bit 3 of byte 12; spare bits clear
}

// ----- ConvertTileDepth over the whole outcome table -----

// Both halves one after the other, as a run with one thread does them.
Result<void> ConvertTileDepth(Image& tile, const RgbQuad* sourcePalette, uint32_t entryCount,
                              int32_t depthChoice, OctreeQuantizer& quantizer,
                              RgbQuad* paletteBuffer) {
  // The second half runs only when the first succeeded, so a failure keeps the reason the first
  // half gave.
  Result<void> prepared =
      PrepareTileDepth(tile, sourcePalette, entryCount, depthChoice, quantizer, paletteBuffer);
  if (!prepared) return prepared;
  return FinishTileDepth(tile, depthChoice, paletteBuffer);
}

// Eleven pixels fill neither whole bytes at 1 bit nor an even number of nibbles at 4 bits, so
// partly used bytes at row ends are covered.
constexpr uint32_t kW = 11;
constexpr uint32_t kH = 7;

RgbQuad SourceEntry(uint32_t i, bool withOpacity) {
  // Values wrap to one byte: entry 7 has blue 264 - 256 = 8 and, with opacity, a fourth byte of
  // 295 - 256 = 39.
  return {static_cast<uint8_t>(i * 37 + 5), static_cast<uint8_t>(255 - i * 23),
          static_cast<uint8_t>(i * 61),
          withOpacity ? static_cast<uint8_t>(i * 40 + 15) : uint8_t{0}};
}

// A source of depth d: a palette of all its entries (d <= 8) or many distinct colours.
Image MakeSource(uint32_t d, bool withOpacity) {
  if (d == 24) {
    return testing::MakeRgbImage(kW, kH, [](uint32_t x, uint32_t y) {
      return RgbQuad{static_cast<uint8_t>(x * 23), static_cast<uint8_t>(y * 35 + x),
                     static_cast<uint8_t>((x * y * 7) % 256), 0};
    });
  }
  const uint32_t entries = 1u << d;
  // At 8 bits the highest index is 10 × 3 + 6 × 5 = 60, so the rest of the palette goes unused; at
  // 1 and 4 bits the remainder wraps.
  return testing::MakePaletteImage(
      kW, kH, d,
      [entries](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * 3 + y * 5) % entries); },
      [withOpacity](uint32_t i) { return SourceEntry(i, withOpacity); });
}

// The colour of source pixel (x, y) with its palette entry's fourth byte as alpha.
RgbQuad SourceColour(const Image& source, uint32_t x, uint32_t y) {
  if (source.BitsPerPixel() == 24) return ColourAt(source, x, y);
  return source.GetPalette()[IndexAt(source, x, y)];
}

// The bitmap depth expected for a tile of depth d under choice m. 5 and 6 limit the colours but
// are no bitmap depths: with m = 5, a 1-bit tile stays at 1 and a 24-bit tile becomes 8.
uint32_t ExpectedDepth(uint32_t d, uint32_t m) {
  if (m == 0 || m == d) return d;
  if (d < m) return (m == 5 || m == 6) ? d : m;
  return m == 4 ? 4 : 8;
}

TEST(ConvertTileDepth, OutcomeTable) {
  testing::TempDir dir;
  for (bool withOpacity : {false, true}) {
    for (uint32_t d : {1u, 4u, 8u, 24u}) {
      if (withOpacity && d == 24) continue;
      const Image source = MakeSource(d, withOpacity);
      const uint32_t sourceEntries = source.GetNumColors();
      for (uint32_t m : {0u, 4u, 5u, 6u, 8u, 24u}) {
        SCOPED_TRACE(::testing::Message()
                     << "d=" << d << " m=" << m << (withOpacity ? " with opacities" : ""));
        OctreeQuantizer quantizer(m == 0 ? 256 : 1u << m, 8);
        std::array<RgbQuad, 256> buffer{};
        Image tile;
        ASSERT_TRUE(tile.Create(kW, kH, d).ok());
        ExtractTile(source, 0, 0, tile, kW, kH);
        ASSERT_TRUE(ConvertTileDepth(tile, source.GetPalette(), sourceEntries,
                                     static_cast<int32_t>(m), quantizer, buffer.data())
                        .ok());

        const uint32_t depth = ExpectedDepth(d, m);
        ASSERT_EQ(tile.BitsPerPixel(), depth);
        // Decided by m and not by the resulting depth: an 8-bit tile with m = 5 counts as lowered
        // although it ends at 8 bits. An alpha plane is expected only for lowered tiles and those
        // raised to 24 bits; otherwise the opacities stay in the palette's fourth bytes.
        const bool lowered = m != 0 && m < d;
        const bool viaRgb = lowered || (m == 24 && d < 24);
        const bool expectAlpha = withOpacity && viaRgb;
        ASSERT_EQ(tile.HasAlpha(), expectAlpha);

        if (lowered) {
          // The buffer holds what a second quantizer fed the same colours writes.
          OctreeQuantizer reference(1u << m, 8);
          // The reference sees the source's colours at the same positions, with the fourth byte
          // cleared so that opacity cannot enter its averages.
          Image rgb = testing::MakeRgbImage(kW, kH, [&](uint32_t x, uint32_t y) {
            RgbQuad c = SourceColour(source, x, y);
            c.reserved = 0;
            return c;
          });
          ASSERT_TRUE(reference.ProcessImage(rgb.Pixels()));
          std::array<RgbQuad, 256> expectedBuffer{};
          reference.GetColorTable(expectedBuffer.data());
          ASSERT_EQ(buffer, expectedBuffer);
          const uint32_t taken = 1u << m;
          for (uint32_t i = 0; i < tile.GetNumColors(); ++i) {
            // For m = 5 the tile has 256 entries but takes only 32 from the buffer; the others
            // must be black.
            ASSERT_EQ(tile.GetPalette()[i], i < taken ? buffer[i] : RgbQuad{}) << i;
          }
          for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x) {
              const RgbQuad c = SourceColour(source, x, y);
              // The search covers the whole palette, black filler included, so a dark pixel may
              // land on the first filler entry.
              ASSERT_EQ(IndexAt(tile, x, y),
                        ReferenceNearest(tile.GetPalette(), tile.GetNumColors(), c));
              if (expectAlpha) {
                ASSERT_EQ(AlphaAt(tile, x, y), c.reserved);
              }
            }
          }
        } else if (depth == 24) {
          for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x) {
              RgbQuad c = SourceColour(source, x, y);
              if (expectAlpha) {
                ASSERT_EQ(AlphaAt(tile, x, y), c.reserved);
              }
              c.reserved = 0;
              ASSERT_EQ(ColourAt(tile, x, y), c);
            }
          }
        } else {
          // Kept or raised with indices kept: the source's entries first, the rest black.
          for (uint32_t i = 0; i < tile.GetNumColors(); ++i) {
            ASSERT_EQ(tile.GetPalette()[i], i < sourceEntries ? source.GetPalette()[i] : RgbQuad{});
          }
          for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x) ASSERT_EQ(IndexAt(tile, x, y), IndexAt(source, x, y));
          }
        }
        // The file: colour type from depth and alpha plane; PLTE of the highest index + 1
        // (fewer than 65,536 pixels) but 2 at one bit.
        size_t plte = 0;
        if (depth <= 8) {
          uint32_t highest = 0;
          for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x)
              highest = std::max<uint32_t>(highest, IndexAt(tile, x, y));
          }
          // An 8-bit tile kept as it is uses indices up to 60, which gives 61 entries.
          plte = depth == 1 ? 2 : highest + 1;
        }
        testing::ExpectSavedExactly(tile, dir.File("t.png"), plte);
      }
    }
  }
}

TEST(ConvertTileDepth, OneBitToFourBitsPlteDependsOnTileSize) {
  testing::TempDir dir;
  struct Case {
    uint32_t w, h;
    bool ones;
    size_t plte;
  };
  // 256 × 256 is exactly 65,536 pixels and expects all 16 entries whatever the indices. 255 × 256
  // is 65,280, where the highest index in use decides: 1 gives 2 entries, 0 gives 1.
  const Case cases[] = {
      {256, 256, true, 16}, {256, 256, false, 16}, {255, 256, true, 2}, {255, 256, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << (c.ones ? " with index 1" : ""));
    const bool ones = c.ones;
    Image source = testing::MakePaletteImage(
        c.w, c.h, 1, [ones](uint32_t x, uint32_t y) -> uint8_t { return ones && x == 3 && y == 4; },
        [](uint32_t i) {
          return RgbQuad{uint8_t(i * 200), 10, 20, 0};
        });
    OctreeQuantizer quantizer(16, 8);
    std::array<RgbQuad, 256> buffer{};
    Image tile;
    ASSERT_TRUE(tile.Create(c.w, c.h, 1).ok());
    ExtractTile(source, 0, 0, tile, c.w, c.h);
    ASSERT_TRUE(ConvertTileDepth(tile, source.GetPalette(), 2, 4, quantizer, buffer.data()).ok());
    ASSERT_EQ(tile.BitsPerPixel(), 4u);
    testing::ExpectSavedExactly(tile, dir.File("t.png"), c.plte);
  }
}

TEST(ConvertTileDepth, FiveBitsUseIndicesUpToThirtyTwo) {
  // Many colours, black among them, over several tiles of one run: indices never pass 32 and
  // the palette past entry 32 is black.
  Image source = testing::MakeRgbImage(96, 64, [](uint32_t x, uint32_t y) {
    if ((x + y) % 9 == 0) return RgbQuad{0, 0, 0, 0};
    return RgbQuad{Noise(x, y), Noise(y, x), Noise(x + 5, y * 3), 0};
  });
  // One quantizer and one buffer serve all six tiles, so colours of earlier tiles still count
  // towards the palettes of later ones.
  OctreeQuantizer quantizer(32, 8);
  std::array<RgbQuad, 256> buffer{};
  uint32_t highest = 0;
  for (uint32_t y = 0; y < 64; y += 32) {
    for (uint32_t x = 0; x < 96; x += 32) {
      Image tile;
      ASSERT_TRUE(tile.Create(32, 32, 24).ok());
      ExtractTile(source, x, y, tile, 32, 32);
      ASSERT_TRUE(ConvertTileDepth(tile, nullptr, 0, 5, quantizer, buffer.data()).ok());
      ASSERT_EQ(tile.BitsPerPixel(), 8u);
      for (uint32_t i = 32; i < 256; ++i) ASSERT_EQ(tile.GetPalette()[i], RgbQuad{});
      for (uint32_t r = 0; r < 32; ++r) {
        for (uint32_t c = 0; c < 32; ++c)
          highest = std::max<uint32_t>(highest, IndexAt(tile, c, r));
      }
    }
  }
  // Entries 0 to 31 are the quantizer's, so 32 is the first black filler. A pixel nearest to black
  // can take it, while the equal entries from 33 on lose the tie to the lower index.
  EXPECT_LE(highest, 32u);
}

TEST(ConvertTileDepth, NearestEntryIsTheFirstAtTheSmallestDistance) {
  // Lowering onto a hand-made palette: exact match ends the search even if a later entry is
  // equal; a tie goes to the lower index; the fourth byte plays no part.
  Image tile = testing::MakeRgbImage(4, 1, [](uint32_t x, uint32_t) {
    const RgbQuad colours[] = {{10, 10, 10, 0}, {20, 20, 20, 0}, {15, 15, 15, 0}, {200, 0, 0, 0}};
    return colours[x];
  });
  std::array<RgbQuad, 256> palette{};
  // Entry 0 is far from all four pixels, so an index left at 0 fails. Entry 1 has 9 as its fourth
  // byte and entry 2 repeats its colour with 0: if that byte counted, pixel 0 would get 2 instead
  // of 1.
  palette[0] = {50, 50, 50, 0};
  palette[1] = {10, 10, 10, 9};
  palette[2] = {10, 10, 10, 0};
  palette[3] = {20, 20, 20, 0};
  palette[4] = {201, 1, 0, 0};  // distance 2 to (200, 0, 0)
  palette[5] = {199, 0, 1, 0};  // also 2: loses to entry 4
  ASSERT_TRUE(tile.DecreaseBpp(8, palette.data()).ok());
  EXPECT_EQ(IndexAt(tile, 0, 0), 1);
  EXPECT_EQ(IndexAt(tile, 1, 0), 3);
  EXPECT_EQ(IndexAt(tile, 2, 0), 1);  // 15 is as near to 10 as to 20
  EXPECT_EQ(IndexAt(tile, 3, 0), 4);
}

TEST(ConvertTileDepth, FailedDepthOperationsLeaveTheImageAlone) {
  Image tile = testing::MakeRgbImage(3, 2, [](uint32_t x, uint32_t) {
    return RgbQuad{static_cast<uint8_t>(x), 2, 3, 0};
  });
  std::array<RgbQuad, 256> palette{};
  // The refused requests are a missing palette, a target of 9 bits, and raising a 24-bit image to
  // 8 or 6 bits. The depth and one pixel are then read back to show that nothing changed.
  EXPECT_FALSE(tile.DecreaseBpp(8, nullptr).ok());
  EXPECT_FALSE(tile.DecreaseBpp(9, palette.data()).ok());
  EXPECT_FALSE(tile.IncreaseBpp(8).ok());
  EXPECT_FALSE(tile.IncreaseBpp(6).ok());
  EXPECT_EQ(tile.BitsPerPixel(), 24u);
  EXPECT_EQ(ColourAt(tile, 2, 1), (RgbQuad{2, 2, 3, 0}));
  Image paletteTile = testing::MakePaletteImage(
      3, 2, 4, [](uint32_t x, uint32_t) -> uint8_t { return x; },
      [](uint32_t) { return RgbQuad{}; });
  EXPECT_FALSE(paletteTile.DecreaseBpp(1, palette.data()).ok());  // needs 24 bits
  EXPECT_FALSE(paletteTile.IncreaseBpp(5).ok());
  EXPECT_EQ(paletteTile.BitsPerPixel(), 4u);
  Image none;
  EXPECT_FALSE(none.IncreaseBpp(24).ok());
  EXPECT_FALSE(none.DecreaseBpp(8, palette.data()).ok());
}

// A depth change that cannot be made must not pass as done: the tile would be saved at the
// wrong depth. A 1-bit tile of 1.5 billion pixels fits its bitmap; at 24 bits it would need
// 4.5 GB, more than a bitmap header can describe, so raising it fails without allocating.
TEST(ConvertTileDepth, FailedDepthChangeFailsTheConversionWithItsReason) {
  Image tile;
  // At 1 bit the row takes 187,500,000 bytes. At 24 bits it would need 4,500,000,000, more than
  // the 4,294,967,295 a 32-bit size can hold; that is about 4291.5 MiB, which the message gives as
  // 4292.
  ASSERT_TRUE(tile.Create(1'500'000'000u, 1, 1).ok());
  const RgbQuad sourcePalette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  OctreeQuantizer quantizer(256, 8);
  std::array<RgbQuad, 256> buffer{};
  const Result<void> raised =
      ConvertTileDepth(tile, sourcePalette, 2, 24, quantizer, buffer.data());
  ASSERT_FALSE(raised.ok());
  EXPECT_EQ(raised.error().code, ErrorCode::kLimit);
  EXPECT_EQ(raised.error().detail,
            "a bitmap of 1500000000 x 1 pixels at 24 bits (4292 MiB) is more than "
            "one bitmap may hold");
  EXPECT_EQ(tile.BitsPerPixel(), 1u);

  // Reuses the tile whose raise has just failed, so it also depends on that failure leaving the
  // tile whole.
  EXPECT_TRUE(ConvertTileDepth(tile, sourcePalette, 2, 5, quantizer, buffer.data()).ok())
      << "5 bits is no bitmap depth: a 1-bit tile stays as it is";
  Image none;
  EXPECT_FALSE(ConvertTileDepth(none, nullptr, 0, 8, quantizer, buffer.data()).ok());
}

}  // namespace
}  // namespace karvelo
