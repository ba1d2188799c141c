/*
 * Builds picture files in memory in seven formats, with pixel values computed from their
 * coordinates, so no sample files are needed. Two formulas supply the values, one for colour
 * samples and one for palette indices. A function for each format packs them into rows, fills a
 * descriptor and hands it to that format's builder or encoder. BandFixtures calls these functions
 * with a table of depths, row orders, compressions and strip or tile layouts. The last two
 * functions start from a good file and spoil it.
 */
#include "support/band_fixtures.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "support/bmp_builder.h"
#include "support/gif_builder.h"
#include "support/jpeg_builder.h"
#include "support/png_inspect.h"
#include "support/raster_builders.h"
#include "support/tiff_builder.h"

namespace karvelo::testing {
namespace {

// A value for sample c of pixel (x, y): smooth enough for JPEG, different nearly everywhere.
uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) {
  // The sum wraps at 256, and c * 71 sets the channels apart: at (1, 1) the three samples are 14,
  // 85 and 156. A swapped channel or a shifted row therefore changes the values.
  return static_cast<uint8_t>((x * 5 + y * 9 + c * 71 + (x * y) / 7) & 0xFF);
}

// Rows with long runs and short changes, so that RLE coders make runs and literals.
uint8_t Index(uint32_t x, uint32_t y, uint32_t levels) {
  // x / 3 holds a value for three pixels, and the comparison adds 1 where x * y divides by 7. With
  // 16 levels, row 1 starts 1, 0, 0, 1, 1, 1, 2, 3, 2, which has both a run and single pixels.
  return static_cast<uint8_t>(((x / 3) + (y / 2) * 5 + ((x * y) % 7 == 0)) % levels);
}

// The samples of a pixel lie together, and the rows run from the top down without padding.
Bytes Samples(uint32_t w, uint32_t h, uint32_t spp) {
  Bytes out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < spp; ++c) out.push_back(Sample(x, y, c));
  return out;
}

std::vector<uint8_t> Indices(uint32_t w, uint32_t h, uint32_t levels) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) out.push_back(Index(x, y, levels));
  return out;
}

// Each component wraps at 256 when it is cast. Since 37 is odd, i * 37 gives 256 different bytes,
// so no two entries are alike even in a full palette, and a wrong index shows as a wrong colour.
std::vector<RgbQuad> Palette(uint32_t n) {
  std::vector<RgbQuad> p;
  for (uint32_t i = 0; i < n; ++i) {
    p.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                 static_cast<uint8_t>(i * 5 + 9), 0});
  }
  return p;
}

Bytes Bmp(uint32_t w, uint32_t h, uint16_t bpp, bool topDown) {
  BmpDesc d;
  d.width = static_cast<int32_t>(w);
  // In a BMP a negative height says that the rows are stored from the top down.
  d.height = topDown ? -static_cast<int32_t>(h) : static_cast<int32_t>(h);
  d.bpp = bpp;
  if (bpp <= 8) {
    d.palette = Palette(1u << bpp);
    d.pixels = PackIndexRows(Indices(w, h, 1u << bpp), w, h, bpp, topDown);
  } else {
    std::vector<Rgba> colours;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        colours.push_back({Sample(x, y, 0), Sample(x, y, 1), Sample(x, y, 2), 255});
    // The masks for red, green, blue and alpha, in that order; a zero alpha mask means that the
    // file has none.
    const std::array<uint32_t, 4> masks = {0xFF0000, 0xFF00, 0xFF, 0};
    d.pixels = PackColourRows(colours, w, h, bpp, masks, topDown);
  }
  return BuildBmp(d);
}

// RLE8 or RLE4 (bottom-up, as the format requires): runs of equal indices, absolute runs for
// the rest, end of line, a delta that skips a few rows now and then, end of bitmap.
Bytes BmpRle(uint32_t w, uint32_t h, bool four) {
  const uint32_t levels = four ? 16 : 256;
  const std::vector<uint8_t> idx = Indices(w, h, levels);
  Bytes data;
  for (uint32_t stored = 0; stored < h; ++stored) {
    // Row 0 of the file is the bottom row of the picture.
    const uint32_t y = h - 1 - stored;
    // Happens at stored rows 40, 81 and so on. At 40 the step here and the loop's own increment go
    // on to row 42, so rows 40 and 41 get no data. The second condition keeps the target row
    // inside the picture.
    if (stored % 41 == 40 && stored + 2 < h) {  // delta: skip to two rows up, x = 3
      data.insert(data.end(), {0, 2, 3, 2});
      stored += 1;
      continue;
    }
    uint32_t x = 0;
    while (x < w) {
      uint32_t run = 1;
      while (x + run < w && run < 200 && idx[y * w + x + run] == idx[y * w + x]) ++run;
      const uint8_t v = idx[y * w + x];
      // Runs of three or more, and whatever ends the row in one colour, go out as a count and a
      // value. For RLE4 the value byte holds two pixels that are used in turn, so both halves get
      // the same index.
      if (run >= 3 || x + run == w) {
        data.push_back(static_cast<uint8_t>(run));
        data.push_back(four ? static_cast<uint8_t>((v << 4) | v) : v);
        x += run;
        continue;
      }
      uint32_t n = std::min<uint32_t>(w - x, 5);
      if (n < 3) n = std::min<uint32_t>(w - x, 3);
      // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and delta, so a
      // literal run needs at least three pixels. A shorter rest goes out as a run of v.
      if (n < 3) {
        data.push_back(static_cast<uint8_t>(n));
        data.push_back(four ? static_cast<uint8_t>((v << 4) | v) : v);
        x += n;
        continue;
      }
      data.push_back(0);
      data.push_back(static_cast<uint8_t>(n));
      Bytes lit;
      for (uint32_t k = 0; k < n; ++k) {
        const uint8_t p = idx[y * w + x + k];
        if (!four) {
          lit.push_back(p);
        } else if (k % 2 == 0) {
          // RLE4 puts two pixels in a byte, the left one in the high half; the next pixel fills
          // the low half.
          lit.push_back(static_cast<uint8_t>(p << 4));
        } else {
          lit.back() |= p;
        }
      }
      // Literal runs are padded to an even number of bytes. Five pixels take 5 + 1 bytes in RLE8
      // and 3 + 1 in RLE4.
      if (lit.size() % 2) lit.push_back(0);
      data.insert(data.end(), lit.begin(), lit.end());
      x += n;
    }
    data.insert(data.end(), {0, 0});
  }
  data.insert(data.end(), {0, 1});
  BmpDesc d;
  d.width = static_cast<int32_t>(w);
  d.height = static_cast<int32_t>(h);
  d.bpp = four ? 4 : 8;
  d.compression = four ? 2 : 1;
  d.palette = Palette(levels);
  d.pixels = data;
  return BuildBmp(d);
}

// Row y of a packed raster with `channels` samples of `bits` each per pixel. A 16-bit sample
// is Sample(x, y, c) over Sample(y, x, c), most significant byte first when `bigEndian`; an
// 8-bit sample is Sample(x, y, c), or Index(x, y, 256) when `indexed`; a smaller one is an
// Index at the depth's number of levels.
Bytes PackedRow(uint32_t w, uint32_t y, uint32_t channels, uint32_t bits, bool indexed,
                bool bigEndian) {
  // Rounds up to whole bytes: ten 1-bit pixels take (10 + 7) / 8 = 2. The zero fill matters,
  // because small samples are merged in with |=.
  Bytes row((size_t{w} * channels * bits + 7) / 8, 0);
  for (uint32_t x = 0; x < w; ++x) {
    for (uint32_t c = 0; c < channels; ++c) {
      const size_t i = size_t{x} * channels + c;
      if (bits == 16) {
        row[2 * i + (bigEndian ? 0 : 1)] = Sample(x, y, c);
        row[2 * i + (bigEndian ? 1 : 0)] = Sample(y, x, c);
      } else if (bits == 8) {
        row[i] = indexed ? Index(x, y, 256) : Sample(x, y, c);
      } else {
        const uint8_t v = Index(x, y, 1u << bits);
        // The leftmost sample takes the highest bits. With 2-bit samples, sample 5 starts at bit
        // 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4.
        row[i * bits / 8] |= static_cast<uint8_t>(v << (8 - bits - (i * bits) % 8));
      }
    }
  }
  return row;
}

Bytes Png(uint32_t w, uint32_t h, int colourType, int bitDepth, bool interlaced) {
  PngSource s;
  s.width = w;
  s.height = h;
  s.colourType = colourType;
  s.bitDepth = bitDepth;
  s.interlaced = interlaced;
  // PNG colour type 2 is RGB, 6 is RGBA and 4 is gray with alpha; gray and palette images have one
  // channel.
  const uint32_t channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
  if (colourType == 3) {
    for (uint32_t i = 0; i < (1u << bitDepth); ++i) {
      s.plte.push_back({static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i * 11),
                        static_cast<uint8_t>(i * 5)});
    }
    // The first entry is clear, the second about half clear and the third opaque; PNG takes
    // entries past the list as opaque. A 1-bit palette has only two entries, so the list is cut to
    // two there, as it may not be longer than the palette.
    s.trnsAlpha = {0, 128, 255};
    s.trnsAlpha.resize(std::min<size_t>(3, size_t{1} << bitDepth));
  }
  for (uint32_t y = 0; y < h; ++y) {
    // PNG stores 16-bit samples with the most significant byte first, hence the last argument.
    s.rows.push_back(PackedRow(w, y, channels, bitDepth, colourType == 3, true));
  }
  return EncodePng(s);
}

Bytes Tiff(uint32_t w, uint32_t h, uint16_t photometric, uint16_t bits, uint16_t spp,
           uint16_t compression, bool tiled, uint32_t rowsPerStrip, uint16_t extra = 0) {
  TiffDesc d;
  d.width = w;
  d.height = h;
  d.photometric = photometric;
  d.bitsPerSample = bits;
  d.samplesPerPixel = spp;
  d.compression = compression;
  d.tiled = tiled;
  d.rowsPerStrip = rowsPerStrip;
  d.extraSample = extra;
  for (uint32_t y = 0; y < h; ++y) {
    // Here 16-bit samples go in with the least significant byte first, unlike in Png.
    const Bytes row = PackedRow(w, y, spp, bits, photometric == 3, false);
    d.samples.insert(d.samples.end(), row.begin(), row.end());
  }
  // A TIFF colour map lists all reds, then all greens, then all blues, as 16-bit numbers.
  // Multiplying by 257 stretches a byte over the full range: 255 becomes 65535.
  if (photometric == 3) {
    const uint32_t n = 1u << bits;
    for (uint32_t c = 0; c < 3; ++c)
      for (uint32_t i = 0; i < n; ++i)
        d.colormap.push_back(static_cast<uint16_t>(((i * (37 + c * 50)) % 256) * 257));
  }
  return BuildTiff(d);
}

Bytes Tga(uint32_t w, uint32_t h, uint8_t type, uint8_t depth, uint8_t descriptor) {
  TgaDesc d;
  d.imageType = type;
  d.width = static_cast<uint16_t>(w);
  d.height = static_cast<uint16_t>(h);
  d.depth = depth;
  d.descriptor = descriptor;
  const uint32_t bytes = depth / 8;
  Bytes pixels;
  // Types 1 and 9 are both colour-mapped, 9 being the run-length form of 1, so the low three bits
  // decide.
  const bool mapped = (type & 7) == 1;
  if (mapped) {
    d.mapType = 1;
    d.mapLength = 256;
    d.mapBits = 24;
    for (uint32_t i = 0; i < 256; ++i)
      d.map.insert(d.map.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3),
                                 static_cast<uint8_t>(255 - i)});
  }
  // x and y count in the order of storage. The descriptor alone says from which corner a reader
  // lays the pixels out, so two files with the same pixels can show mirrored pictures.
  for (uint32_t i = 0; i < h * w; ++i) {
    const uint32_t x = i % w, y = i / w;
    // The largest value is 7 * 30 + 3 = 213, so nothing wraps. Taking Index for colours too keeps
    // neighbouring pixels equal, which gives the run-length coder real runs.
    for (uint32_t c = 0; c < bytes; ++c)
      pixels.push_back(mapped ? Index(x, y, 256) : Index(x, y, 8) * 30 + c);
  }
  d.data = type >= 9 ? TgaRle(pixels, bytes) : pixels;
  return BuildTga(d);
}

Bytes Pcx(uint32_t w, uint32_t h, uint8_t bits, uint8_t planes) {
  PcxDesc d;
  d.bits = bits;
  d.planes = planes;
  d.width = static_cast<uint16_t>(w);
  d.height = static_cast<uint16_t>(h);
  // Depends on the fields set above, so it has to come after them.
  const uint16_t bpl = PcxBytesPerLine(d);
  for (uint32_t y = 0; y < h; ++y) {
    // A PCX line holds its planes one after another, each bpl bytes long, and only then comes the
    // next line.
    for (uint32_t p = 0; p < planes; ++p) {
      Bytes line(bpl, 0);
      for (uint32_t x = 0; x < w; ++x) {
        if (bits == 8) {
          line[x] = planes == 1 ? Index(x, y, 256) : Sample(x, y, p);
        } else {
          const uint8_t v = Index(x, y, 1u << bits) >> (planes > 1 ? p : 0);
          // The leftmost pixel is the highest bit: x = 10 goes to byte 1, bit 5.
          if (bits == 1)
            line[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
          else
            line[x * bits / 8] |=
                static_cast<uint8_t>((v & ((1u << bits) - 1)) << (8 - bits - (x * bits) % 8));
        }
      }
      d.lines.insert(d.lines.end(), line.begin(), line.end());
    }
  }
  // Only the 8-bit picture with one plane is indexed into 256 colours, and 256 entries of three
  // bytes make 768.
  if (bits == 8 && planes == 1) {
    for (uint32_t i = 0; i < 768; ++i) d.vgaPalette.push_back(static_cast<uint8_t>(i * 7));
  }
  return BuildPcx(d);
}

Bytes Jpeg(uint32_t w, uint32_t h, JpegKind kind, bool progressive) {
  const uint32_t spp = kind == JpegKind::kGray ? 1 : kind == JpegKind::kRgb ? 3 : 4;
  JpegOptions options;
  options.kind = kind;
  options.progressive = progressive;
  // RGB files are asked for restart markers, so a reader meets them in the baseline and the
  // progressive file; gray and CMYK files have none.
  options.restartInterval = kind == JpegKind::kRgb ? 2 : 0;
  return EncodeJpeg(Samples(w, h, spp), w, h, options);
}

// A 16-colour GIF; with `inset`, a frame `inset` pixels smaller on every side than the
// screen, with a transparent index.
Bytes Gif(uint32_t w, uint32_t h, bool interlaced = false, uint32_t inset = 0) {
  GifDesc d;
  d.screenWidth = w;
  d.screenHeight = h;
  for (uint32_t i = 0; i < 16; ++i)
    d.globalPalette.push_back(
        {static_cast<uint8_t>(i * 16), 0, static_cast<uint8_t>(255 - i * 16)});
  GifFrame f;
  f.left = inset;
  f.top = inset;
  // The sides are unsigned, so both w and h must be greater than 2 * inset or the frame size
  // wraps. A 40-pixel side with an inset of 3 leaves 34.
  f.width = w - 2 * inset;
  f.height = h - 2 * inset;
  f.interlaced = interlaced;
  if (inset != 0) f.transparent = 5;
  f.indices = Indices(f.width, f.height, 16);
  d.frames.push_back(f);
  return BuildGif(d);
}

// An RGB PNG whose tRNS chunk comes before a (suggested) PLTE: libpng then delivers RGB rows
// without alpha, though the file names a transparent colour.
Bytes PngTrnsBeforePlte(uint32_t w, uint32_t h) {
  const Bytes plain = Png(w, h, 2, 8, false);
  // The signature has 8 bytes. IHDR has 13 bytes of data and 12 around it for length, type and
  // CRC, so the new chunks go in at byte 33.
  constexpr size_t kAfterIhdr = 8 + 12 + 13;
  Bytes out(plain.begin(), plain.begin() + kAfterIhdr);
  auto chunk = [&out](const char* type, const Bytes& data) {
    Bytes c;
    Put32Be(c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    // A PNG chunk's CRC covers its type and data but not its length, hence the four bytes left out
    // at the front.
    Put32Be(c, static_cast<uint32_t>(crc32(0, c.data() + 4, static_cast<uInt>(c.size() - 4))));
    out.insert(out.end(), c.begin(), c.end());
  };
  // For RGB the chunk holds three 16-bit samples, so each 8-bit value follows a zero byte. The
  // colour is that of pixel (1, 1), which means the picture really contains it.
  chunk("tRNS", {0, Sample(1, 1, 0), 0, Sample(1, 1, 1), 0, Sample(1, 1, 2)});
  chunk("PLTE", {0, 0, 0, 255, 255, 255});
  out.insert(out.end(), plain.begin() + kAfterIhdr, plain.end());
  return out;
}

}  // namespace

// The third value, where one is given, is false for the progressive JPEG and the interlaced PNG
// and GIF, whose rows are complete only after several passes. Both sides must be over 6 pixels for
// the GIF with an inset of 3. The two tall files have 192 more rows than h, so a check must take
// the height from the file. TIFF compression 1 is none, 5 LZW, 8 Deflate and 32773 PackBits.
std::vector<BandFixture> BandFixtures(uint32_t w, uint32_t h) {
  return {
      {"jpeg-rgb.jpg", Jpeg(w, h, JpegKind::kRgb, false)},
      {"jpeg-gray.jpg", Jpeg(w, h, JpegKind::kGray, false)},
      {"jpeg-cmyk.jpg", Jpeg(w, h, JpegKind::kCmyk, false)},
      {"jpeg-progressive.jpg", Jpeg(w, h, JpegKind::kRgb, true), false},
      {"png-rgb.png", Png(w, h, 2, 8, false)},
      {"png-rgba-16.png", Png(w, h, 6, 16, false)},
      {"png-gray-alpha.png", Png(w, h, 4, 8, false)},
      {"png-palette-1.png", Png(w, h, 3, 1, false)},
      {"png-palette-2.png", Png(w, h, 3, 2, false)},
      {"png-palette-4.png", Png(w, h, 3, 4, false)},
      {"png-palette-8.png", Png(w, h, 3, 8, false)},
      {"png-interlaced.png", Png(w, h, 2, 8, true), false},
      {"png-trns-before-plte.png", PngTrnsBeforePlte(w, h)},
      {"tiff-rgb-strips.tif", Tiff(w, h, 2, 8, 3, 5, false, 4)},
      {"tiff-rgb-tiles.tif", Tiff(w, h, 2, 8, 3, 8, true, 0)},
      {"tiff-rgb-one-strip.tif", Tiff(w, h, 2, 8, 3, 1, false, h)},
      {"tiff-palette-4-tiles.tif", Tiff(w, h, 3, 4, 1, 5, true, 0)},
      {"tiff-palette-8-strips.tif", Tiff(w, h, 3, 8, 1, 32773, false, 3)},
      {"tiff-bilevel-strips.tif", Tiff(w, h, 0, 1, 1, 1, false, 5)},
      {"tiff-gray-16-tiles.tif", Tiff(w, h, 1, 16, 1, 8, true, 0)},
      {"tiff-rgba-strips.tif", Tiff(w, h, 2, 8, 4, 5, false, 2, 2)},
      {"tiff-rgba-tiles.tif", Tiff(w, h, 2, 8, 4, 1, true, 0, 1)},
      {"tiff-cmyk-strips.tif", Tiff(w, h, 5, 8, 4, 5, false, 7)},
      {"bmp-1-bottom-up.bmp", Bmp(w, h, 1, false)},
      {"bmp-4-top-down.bmp", Bmp(w, h, 4, true)},
      {"bmp-8-bottom-up.bmp", Bmp(w, h, 8, false)},
      {"bmp-24-top-down.bmp", Bmp(w, h, 24, true)},
      {"bmp-24-bottom-up.bmp", Bmp(w, h, 24, false)},
      {"bmp-32-bottom-up.bmp", Bmp(w, h, 32, false)},
      {"bmp-rle8.bmp", BmpRle(w, h, false)},
      {"bmp-rle4.bmp", BmpRle(w, h, true)},
      {"bmp-rle8-tall.bmp", BmpRle(w, 3 * 64 + h, false)},
      {"tga-24-bottom-up.tga", Tga(w, h, 2, 24, 0)},
      {"tga-32-top-down.tga", Tga(w, h, 2, 32, 0x28)},
      {"tga-mapped-right-to-left.tga", Tga(w, h, 1, 8, 0x10)},
      {"tga-rle-top-down.tga", Tga(w, h, 10, 24, 0x20)},
      {"tga-rle-bottom-up.tga", Tga(w, h, 10, 24, 0)},
      {"tga-rle-mapped-bottom-up-tall.tga", Tga(w, 3 * 64 + h, 9, 8, 0)},
      {"pcx-8.pcx", Pcx(w, h, 8, 1)},
      {"pcx-24.pcx", Pcx(w, h, 8, 3)},
      {"pcx-1.pcx", Pcx(w, h, 1, 1)},
      {"pcx-4-planes.pcx", Pcx(w, h, 1, 4)},
      {"gif-4.gif", Gif(w, h)},
      {"gif-4-interlaced.gif", Gif(w, h, true), false},
      {"gif-frame-on-screen.gif", Gif(w, h, false, 3)},
  };
}

// keep is the share of the bytes to leave, from 0 to 1, rounded down to whole bytes. The header
// stays intact only if the share is large enough to cover it.
Bytes TruncatedJpeg(uint32_t w, uint32_t h, double keep) {
  Bytes full = Jpeg(w, h, JpegKind::kRgb, false);
  full.resize(static_cast<size_t>(full.size() * keep));
  return full;
}

Bytes PngWithBrokenIdat(uint32_t w, uint32_t h) {
  const Bytes whole = Png(w, h, 2, 8, false);
  // Re-chunk the image data into small IDATs and spoil the CRC of one in the middle.
  Bytes head, data, tail;
  // Skips the signature, which has no chunk structure.
  size_t at = 8;
  Bytes out(whole.begin(), whole.begin() + 8);
  (void)head;
  while (at + 8 <= whole.size()) {
    const uint32_t len =
        (uint32_t{whole[at]} << 24) | (whole[at + 1] << 16) | (whole[at + 2] << 8) | whole[at + 3];
    const std::string type(whole.begin() + at + 4, whole.begin() + at + 8);
    // A chunk is its data plus 12 bytes: four each for length, type and CRC.
    const Bytes chunk(whole.begin() + at, whole.begin() + at + 12 + len);
    // The data of all IDAT chunks is joined without their headers, since together they form one
    // compressed stream. Other chunks go to head or tail depending on whether image data has been
    // seen yet, which keeps their order.
    if (type == "IDAT") {
      data.insert(data.end(), whole.begin() + at + 8, whole.begin() + at + 8 + len);
    } else if (data.empty()) {
      head.insert(head.end(), chunk.begin(), chunk.end());
    } else {
      tail.insert(tail.end(), chunk.begin(), chunk.end());
    }
    at += 12 + len;
  }
  out.insert(out.end(), head.begin(), head.end());
  const size_t piece = 64;
  // Rounds up so that a short last piece counts: 130 bytes make three pieces of 64, 64 and 2.
  const size_t pieces = (data.size() + piece - 1) / piece;
  for (size_t i = 0; i < pieces; ++i) {
    const size_t n = std::min(piece, data.size() - i * piece);
    Bytes chunk;
    Put32Be(chunk, static_cast<uint32_t>(n));
    chunk.insert(chunk.end(), {'I', 'D', 'A', 'T'});
    chunk.insert(chunk.end(), data.begin() + i * piece, data.begin() + i * piece + n);
    uint32_t crc =
        static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4)));
    // Flipping one bit makes the check fail while the compressed data stays right, so a reader
    // gets good data up to this chunk and then an error. With three pieces it is the one at index
    // 1.
    if (i == pieces / 2) crc ^= 1;
    Put32Be(chunk, crc);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace karvelo::testing
