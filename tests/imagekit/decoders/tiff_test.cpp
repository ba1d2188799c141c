/*
 * These tests build small TIFFs in memory, write each to a scratch directory and load it through
 * Image, so choosing the decoder is tested along with decoding. Samples and Colormap generate
 * predictable contents, Desc wraps them in a description, and BuildTiff turns that into a file.
 * Expected pixels come from libtiff's own RGBA rendering where that is exact enough, and otherwise
 * from the sample formula itself. The later tests damage finished files by cutting them,
 * overwriting pixel data or patching tags, and expect a refusal with a message or, for garbage
 * data, at least no crash.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/cut_files.h"
#include "support/decoder_test_util.h"
#include "support/tiff_builder.h"

namespace karvelo::testing {
namespace {

constexpr uint32_t kW = 37;  // partial tiles and strips at the right and bottom edges
constexpr uint32_t kH = 21;

// Cycles through opaque, half and fully transparent along each row and column, so neighbouring
// pixels take different paths through Straight.
uint8_t AlphaAt(uint32_t x, uint32_t y) {
  const uint32_t k = (x + y) % 3;
  return k == 0 ? 255 : k == 1 ? 128 : 0;
}

// Samples top row first; the last sample is alpha when `alphaLast`.
Bytes Samples(uint16_t bits, uint16_t spp, bool alphaLast = false) {
  // Each row is padded to a whole byte: 37 one-bit samples take 5 bytes, with 3 bits left over.
  const size_t rowBytes = (size_t{kW} * spp * bits + 7) / 8;
  Bytes out(rowBytes * kH, 0);
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      for (uint32_t c = 0; c < spp; ++c) {
        // The palette test and the unassociated alpha test repeat this formula to work out what
        // they expect, so a change here must be made there too.
        uint32_t v = (x * 7 + y * 13 + c * 50) % 256;
        if (alphaLast && c + 1 == spp) v = AlphaAt(x, y);
        const size_t i = size_t{x} * spp + c;
        uint8_t* row = out.data() + y * rowBytes;
        if (bits == 16) {
          // Multiplying by 257 puts the same byte in both halves, so byte order doesn't matter and
          // reducing 16 bits to 8 gives v back exactly.
          const uint16_t wide = static_cast<uint16_t>(v * 257);
          std::memcpy(row + 2 * i, &wide, 2);
        } else if (bits == 8) {
          row[i] = static_cast<uint8_t>(v);
        } else {
          v %= 1u << bits;
          // Packs from the high bit down. With 2 bits, sample 5 starts at bit 10, so it goes into
          // byte 1 shifted left by 8 - 2 - 2 = 4. The OR relies on the buffer starting at zero.
          row[i * bits / 8] |= static_cast<uint8_t>(v << (8 - bits - (i * bits) % 8));
        }
      }
    }
  }
  return out;
}

// All reds come first, then all greens, then all blues, as a TIFF colour map stores them. Entry 1
// is red 37, green 244, blue 14, each widened to 16 bits.
std::vector<uint16_t> Colormap(uint16_t bits) {
  const uint32_t n = 1u << bits;
  std::vector<uint16_t> map(3 * n);
  for (uint32_t i = 0; i < n; ++i) {
    map[i] = static_cast<uint16_t>(((i * 37) % 256) * 257);
    // The unsigned subtraction wraps once i passes 23, which is harmless because 2^32 is a
    // multiple of 256: i = 24 gives 247.
    map[n + i] = static_cast<uint16_t>(((255 - i * 11) % 256) * 257);
    map[2 * n + i] = static_cast<uint16_t>(((i * 5 + 9) % 256) * 257);
  }
  return map;
}

Result<void> LoadBytes(const Bytes& bytes, Image& image, const char* name = "source.tif") {
  ScratchDir dir;
  return image.Load(dir.Write(name, bytes));
}

// libtiff's rendering with alpha un-premultiplied: what a viewer shows.
std::vector<Rgba> Straight(std::vector<Rgba> ref, bool alpha) {
  for (Rgba& p : ref) {
    if (!alpha) {
      p.alpha = 255;
      continue;
    }
    if (p.alpha == 255) continue;
    auto un = [&](uint8_t c) {
      // Rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. Samples doesn't
      // scale colours by alpha, so a colour can exceed its alpha; 200 at alpha 128 would give 398
      // and is capped at 255. Alpha 0 gives black instead of dividing by zero.
      return static_cast<uint8_t>(
          p.alpha ? std::min<uint32_t>(255, (c * 255u + p.alpha / 2) / p.alpha) : 0);
    };
    p = {un(p.red), un(p.green), un(p.blue), p.alpha};
  }
  return ref;
}

struct Case {
  const char* name;
  TiffDesc desc;
  // Depth expected of the loaded Image, not of the file: 2-bit palettes widen to 4, 16-bit gray
  // narrows to 8, and colour is 24 even with alpha, which HasAlpha reports separately.
  uint32_t bpp;
  bool alpha = false;
};

// The arguments are raw TIFF tag values; the case names in Cases show what each stands for.
// Samples are made without alpha, so a caller that sets extraSample must fill them in again.
TiffDesc Desc(uint16_t photometric, uint16_t bits, uint16_t spp, uint16_t compression) {
  TiffDesc s;
  s.width = kW;
  s.height = kH;
  s.photometric = photometric;
  s.bitsPerSample = bits;
  s.samplesPerPixel = spp;
  s.compression = compression;
  s.samples = Samples(bits, spp);
  if (photometric == 3) s.colormap = Colormap(bits);
  return s;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&](const char* name, TiffDesc s, uint32_t bpp, bool alpha = false) {
    // Desc ran before extraSample was set, so the samples are rebuilt here with a real alpha
    // channel in last place.
    if (s.extraSample != 0) s.samples = Samples(s.bitsPerSample, s.samplesPerPixel, true);
    cases.push_back({name, s, bpp, alpha});
  };
  add("bilevel min-is-black", Desc(1, 1, 1, 1), 1);
  add("bilevel min-is-white packbits", Desc(0, 1, 1, 32773), 1);
  add("bilevel min-is-white ccitt g4", Desc(0, 1, 1, 4), 1);
  add("palette 2-bit", Desc(3, 2, 1, 1), 4);
  add("palette 4-bit lzw", Desc(3, 4, 1, 5), 4);
  TiffDesc tiledPalette = Desc(3, 8, 1, 8);
  tiledPalette.tiled = true;
  add("palette 8-bit deflate tiled", tiledPalette, 8);
  add("gray 4-bit min-is-white lzw", Desc(0, 4, 1, 5), 4);
  TiffDesc predicted = Desc(1, 8, 1, 5);
  predicted.predictor = 2;
  add("gray 8-bit lzw with predictor", predicted, 8);
  add("gray 16-bit deflate", Desc(1, 16, 1, 8), 8);
  add("rgb strips", Desc(2, 8, 3, 1), 24);
  TiffDesc tiledRgb = Desc(2, 8, 3, 5);
  tiledRgb.tiled = true;
  tiledRgb.predictor = 2;
  add("rgb lzw tiled with predictor", tiledRgb, 24);
  TiffDesc planar = Desc(2, 8, 3, 8);
  planar.planar = 2;
  add("rgb deflate separate planes", planar, 24);
  TiffDesc jpeg = Desc(2, 8, 3, 7);
  // JPEG strips in a TIFF must be a multiple of 8 rows high, except the last; 16 splits the 21
  // rows into 16 and 5.
  jpeg.rowsPerStrip = 16;
  add("rgb jpeg", jpeg, 24);
  add("rgb 16-bit", Desc(2, 16, 3, 1), 24);
  TiffDesc assoc = Desc(2, 8, 4, 1);
  assoc.extraSample = 1;
  add("rgba associated alpha", assoc, 24, true);
  add("cmyk", Desc(5, 8, 4, 5), 24);
  return cases;
}

TEST(TiffDecoder, MatchesLibtiffForEveryLayoutAndPhotometric) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Bytes file = BuildTiff(c.desc);
    ASSERT_FALSE(file.empty());
    // Comparing with libtiff's reading of the same file, not with the samples put in, lets lossy
    // JPEG and the CMYK conversion be checked for exact equality.
    const std::vector<Rgba> ref = TiffRgbaReference(file);
    ASSERT_EQ(ref.size(), size_t{kW} * kH);
    Image image;
    // The wrong extension shows that the decoder is chosen by content.
    const auto loaded1 = LoadBytes(file, image, "renamed.gif");
    ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
    EXPECT_EQ(image.GetWidth(), kW);
    EXPECT_EQ(image.GetHeight(), kH);
    EXPECT_EQ(image.BitsPerPixel(), c.bpp);
    EXPECT_EQ(image.HasAlpha(), c.alpha);
    EXPECT_EQ(AllPixels(image), Straight(ref, c.alpha));
  }
}

// Unassociated alpha: colours are stored as they are, whatever the alpha, and must come back
// exactly (a premultiply and un-premultiply round trip turns alpha 0 black and shifts low
// alphas by a level).
TEST(TiffDecoder, UnassociatedAlphaKeepsStoredColours) {
  constexpr uint8_t kAlphas[] = {0, 1, 69, 128, 254, 255};
  struct Layout {
    const char* name;
    uint16_t photometric, bits, spp, compression, planar;
    bool tiled;
  };
  const Layout layouts[] = {
      {"rgba lzw", 2, 8, 4, 5, 1, false},        {"rgba separate planes", 2, 8, 4, 8, 2, false},
      {"rgba tiled", 2, 8, 4, 1, 1, true},       {"rgba 16-bit", 2, 16, 4, 1, 1, false},
      {"gray with alpha", 1, 8, 2, 8, 1, false},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    TiffDesc desc = Desc(l.photometric, l.bits, l.spp, l.compression);
    desc.planar = l.planar;
    desc.tiled = l.tiled;
    desc.extraSample = 2;
    std::vector<Rgba> expected;
    const size_t bytesPerSample = l.bits / 8;
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        uint8_t v[4];
        for (uint32_t c = 0; c < l.spp; ++c) {
          v[c] = c + 1 == l.spp ? kAlphas[(x + 2 * y) % 6]
                                : static_cast<uint8_t>((x * 7 + y * 13 + c * 50) % 256);
          // Overwrites every sample Desc made. Addressing by sample count alone works because
          // 8-bit and 16-bit rows have no padding.
          uint8_t* at = desc.samples.data() + ((size_t{y} * kW + x) * l.spp + c) * bytesPerSample;
          if (l.bits == 16) {
            const uint16_t wide = static_cast<uint16_t>(v[c] * 257);
            std::memcpy(at, &wide, 2);
          } else {
            *at = v[c];
          }
        }
        // Two samples mean gray plus alpha, so the gray value is repeated in all three colours.
        expected.push_back(l.spp == 2 ? Rgba{v[0], v[0], v[0], v[1]}
                                      : Rgba{v[0], v[1], v[2], v[3]});
      }
    }
    Image image;
    const auto loaded2 = LoadBytes(BuildTiff(desc), image);
    ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
    EXPECT_EQ(image.BitsPerPixel(), 24u);
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(AllPixels(image), expected);
  }
}

TEST(TiffDecoder, PaletteAndBilevelKeepTheirIndices) {
  for (const Case& c : Cases()) {
    if (c.bpp == 24 || c.desc.photometric != 3) continue;
    SCOPED_TRACE(c.name);
    Image image;
    const auto loaded3 = LoadBytes(BuildTiff(c.desc), image);
    ASSERT_TRUE(loaded3.ok()) << Detail(loaded3);
    const uint32_t bits = c.desc.bitsPerSample;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x)
        ASSERT_EQ(IndexAt(image, x, y), (x * 7 + y * 13) % 256 % (1u << bits)) << x << "," << y;
    EXPECT_EQ(image.GetPalette()[1].red, 37);
    EXPECT_EQ(image.GetPalette()[1].reserved, 0);
  }
  // Min-is-white must show in the palette, with index 0 white and index 1 black.
  Image white;
  const auto loaded4 = LoadBytes(BuildTiff(Desc(0, 1, 1, 1)), white);
  ASSERT_TRUE(loaded4.ok());
  EXPECT_EQ(white.GetPalette()[0], (RgbQuad{255, 255, 255, 0}));
  EXPECT_EQ(white.GetPalette()[1], (RgbQuad{0, 0, 0, 0}));
}

TEST(TiffDecoder, EveryCutFailsAndGarbageNeverCrashes) {
  TiffDesc tiled = Desc(3, 8, 1, 5);
  tiled.tiled = true;
  tiled.samples = Samples(8, 1);
  tiled.colormap = Colormap(8);
  TiffDesc strips = Desc(2, 8, 3, 5);
  strips.samples = Samples(8, 3);
  for (const TiffDesc& desc : {tiled, strips}) {
    const Bytes full = BuildTiff(desc);
    // The directory follows the pixel data: every cut loses it, and the file fails to open.
    ExpectEveryCutFails(desc.tiled ? "tiled" : "strips", full, {.step = full.size() / 17 + 1},
                        [](const Bytes& b, Image& image) { return LoadBytes(b, image); });
    // LZW garbage in the pixel data (libtiff puts the directory after it).
    Bytes garbage = full;
    // Bytes 4 to 7 of the header hold the directory's offset, low byte first; three of them are
    // enough for a file this small.
    const uint32_t ifd = garbage[4] | (garbage[5] << 8) | (garbage[6] << 16);
    // Starts after the 8-byte header and stops before the directory, so the file still opens and
    // the damage reaches the LZW decoder.
    for (size_t i = 8; i < ifd; i += 2) garbage[i] = static_cast<uint8_t>(i * 31);
    Image image;
    const auto loaded5 = LoadBytes(garbage, image);
    // Garbage may happen to decode, so success is allowed; a failure must explain itself.
    if (!loaded5.ok()) {
      EXPECT_FALSE(Detail(loaded5).empty());
    }
  }
}

TEST(TiffDecoder, RefusesHeadersTheFileCannotBack) {
  struct Patch {
    const char* name;
    uint16_t tag;
    uint32_t value;
  };
  const Patch patches[] = {
      {"width 1000000", 256, 1000000},
      {"height 1000000", 257, 1000000},
      {"zero width", 256, 0},
      {"strip past the end", 273, 0x7FFFFF00},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.name);
    // The data stays at 37 x 21 = 777 bytes whatever the patched tag claims.
    TiffDesc s = Desc(1, 8, 1, 1);
    s.rowsPerStrip = kH;  // one strip: its offset is the tag's value
    s.samples = Samples(8, 1);
    Bytes file = BuildTiff(s);
    ASSERT_TRUE(PatchTiffTag(file, p.tag, p.value));
    Image image;
    const auto loaded6 = LoadBytes(file, image);
    EXPECT_FALSE(loaded6.ok());
    EXPECT_FALSE(Detail(loaded6).empty());
  }
  // Tiles far larger than the image, which a few hundred bytes cannot fill.
  TiffDesc s = Desc(2, 8, 3, 8);
  s.tiled = true;
  Bytes file = BuildTiff(s);
  // 65520 is a multiple of 16, as TIFF requires of tile sides, so only the size is wrong: one RGB
  // tile would need about 12.9 billion bytes.
  ASSERT_TRUE(PatchTiffTag(file, 322, 65520));
  ASSERT_TRUE(PatchTiffTag(file, 323, 65520));
  Image image;
  const auto loaded7 = LoadBytes(file, image);
  EXPECT_FALSE(loaded7.ok());
  EXPECT_EQ(Detail(loaded7), "tiff: tile dimensions exceed what the file can hold");
}

TEST(TiffDecoder, ContentTest) {
  EXPECT_TRUE(kTiffDecoder.test(Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}));
  EXPECT_TRUE(kTiffDecoder.test(Bytes{'M', 'M', 0, 42, 0, 0, 0, 8}));
  // The number 42 must be in the byte order that the first two letters announce, and a correct
  // start of only four bytes is still too short.
  EXPECT_FALSE(kTiffDecoder.test(Bytes{'I', 'I', 0, 42, 0, 0, 0, 8}));
  EXPECT_FALSE(kTiffDecoder.test(Bytes{'I', 'I', 42, 0}));
}

}  // namespace
}  // namespace karvelo::testing
