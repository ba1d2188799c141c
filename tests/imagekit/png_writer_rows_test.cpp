// Our PNG writer against libpng itself: the same tile written by both must hold the same
// chunks with the same data apart from IDAT, and the IDAT streams must inflate to the same
// filtered rows, filter bytes included. Only the compressed bytes may differ.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <functional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagekit/image.h"
#include "support/decoder_test_util.h"
#include "support/image_builders.h"
#include "support/png_inspect.h"
#include "support/result_detail.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

using testing::AlphaAt;
using testing::ColourAt;
using testing::IndexAt;

// A chunk as the comparison sees it, with type and data but without length and CRC.
struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
  bool operator==(const Chunk&) const = default;
  // googletest finds this by its name and prints the size instead of thousands of bytes when
  // chunks differ.
  friend void PrintTo(const Chunk& c, std::ostream* os) {
    *os << c.type << "(" << c.data.size() << " bytes)";
  }
};

uint32_t BigEndian32(const uint8_t* p) {
  // Each byte is widened to 32 bits before its shift, because a byte promoted to int could be
  // shifted into the sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

std::vector<Chunk> ReadChunks(const std::vector<uint8_t>& bytes) {
  std::vector<Chunk> chunks;
  // The 8-byte signature is skipped, and 12 is the size of a chunk without data, so the length and
  // type read below are inside the vector.
  for (size_t pos = 8; pos + 12 <= bytes.size();) {
    const uint32_t length = BigEndian32(&bytes[pos]);
    // The loop's condition keeps this subtraction from wrapping. A length that runs past the end
    // stops the walk, and the chunks read so far are returned.
    if (length > bytes.size() - pos - 12) break;
    chunks.push_back({std::string(reinterpret_cast<const char*>(&bytes[pos + 4]), 4),
                      {bytes.begin() + pos + 8, bytes.begin() + pos + 8 + length}});
    pos += 12 + length;
  }
  return chunks;
}

// The IDAT data of all chunks, inflated; empty when zlib rejects it or it does not fill
// `expected` bytes exactly.
std::vector<uint8_t> InflateIdat(const std::vector<Chunk>& chunks, size_t expected) {
  // PNG spreads one zlib stream over all IDAT chunks, so the pieces are joined in file order
  // before they are inflated; a single piece need not be a valid stream.
  std::vector<uint8_t> stream;
  for (const Chunk& c : chunks) {
    if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
  }
  // The spare byte lets a stream that is one byte too long inflate and then fail the size
  // comparison; anything longer makes uncompress report an error.
  std::vector<uint8_t> rows(expected + 1);
  uLongf size = static_cast<uLongf>(rows.size());
  if (uncompress(rows.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK ||
      size != expected) {
    return {};
  }
  rows.resize(size);
  return rows;
}

// libpng writing into a byte vector; errors end in LibpngWrite's setjmp.
void AppendBytes(png_structp png, png_bytep data, size_t count) {
  // The pointer is the one LibpngWrite hands to png_set_write_fn, so the vector must stay alive
  // until writing ends.
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}
// A vector needs no flushing, but with a null function libpng would fall back on its own, which
// takes the pointer for a FILE.
void NoFlush(png_structp) {}

// Everything libpng needs is prepared here beforehand, so that LibpngWrite itself has no vector to
// build or destroy.
struct LibpngJob {
  uint32_t width, height;
  int bitDepth, colourType;
  std::vector<png_color> plte;
  png_color_16 background;
  uint32_t xPpm, yPpm;
  std::vector<std::vector<uint8_t>> rows;
};

// The one function that catches libpng's jump; no local here has a destructor.
bool LibpngWrite(const LibpngJob& job, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 on the direct call and nonzero when libpng jumps back after an error. Both
  // pointers are set before it and not changed until they are destroyed, so their values still
  // hold after a jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  // libpng wants the header first, then the optional chunks, then png_write_info before the first
  // row.
  png_set_IHDR(png, info, job.width, job.height, job.bitDepth, job.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!job.plte.empty())
    png_set_PLTE(png, info, job.plte.data(), static_cast<int>(job.plte.size()));
  png_set_bKGD(png, info, &job.background);
  png_set_pHYs(png, info, job.xPpm, job.yPpm, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (const auto& row : job.rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The same tile written by libpng with its default level and filters, row by row: the rows in
// the file's own layout, the given number of PLTE entries, bKGD and pHYs as a tile has them.
std::vector<uint8_t> EncodeWithLibpng(const Image& image, uint32_t plteEntries) {
  LibpngJob job{};
  job.width = image.GetWidth();
  job.height = image.GetHeight();
  const bool alpha = image.HasAlpha();
  const uint32_t bpp = image.BitsPerPixel();
  // Alpha decides before depth: a palette index has no room for a pixel's own alpha, so a 4-bit
  // tile with an alpha plane is written as RGBA.
  job.colourType = alpha       ? PNG_COLOR_TYPE_RGBA
                   : bpp == 24 ? PNG_COLOR_TYPE_RGB
                               : PNG_COLOR_TYPE_PALETTE;
  job.bitDepth = job.colourType == PNG_COLOR_TYPE_PALETTE ? static_cast<int>(bpp) : 8;
  // The count is the caller's and may be smaller than the bitmap's palette. It may also be above 0
  // for an RGBA tile, where PNG allows PLTE as a suggested palette.
  for (uint32_t i = 0; i < plteEntries; ++i) {
    const RgbQuad& e = image.GetPalette()[i];
    job.plte.push_back({e.red, e.green, e.blue});
  }
  // Colour tiles get a white background; palette tiles keep index 0 from the zeroed job.
  if (job.colourType != PNG_COLOR_TYPE_PALETTE) {
    job.background.red = job.background.green = job.background.blue = 255;
  }
  job.xPpm = static_cast<uint32_t>(image.GetHeader()->xPelsPerMeter);
  job.yPpm = static_cast<uint32_t>(image.GetHeader()->yPelsPerMeter);
  for (uint32_t y = 0; y < job.height; ++y) {
    std::vector<uint8_t> row;
    if (job.colourType == PNG_COLOR_TYPE_PALETTE) {
      row.assign((size_t{job.width} * bpp + 7) / 8, 0);
      for (uint32_t x = 0; x < job.width; ++x) {
        // The leftmost pixel takes the high bits: at 4 bits pixel 1 starts at bit 4 and is shifted
        // by 8 - 4 - 4 = 0, into the low half of byte 0.
        const uint32_t bit = x * bpp;
        row[bit / 8] =
            static_cast<uint8_t>(row[bit / 8] | IndexAt(image, x, y) << (8 - bpp - bit % 8));
      }
    } else {
      for (uint32_t x = 0; x < job.width; ++x) {
        // A palette tile gets here only when it has alpha, and its indexes are then turned into
        // colours.
        const RgbQuad c =
            bpp == 24 ? ColourAt(image, x, y) : image.GetPalette()[IndexAt(image, x, y)];
        row.insert(row.end(), {c.red, c.green, c.blue});
        if (alpha) row.push_back(AlphaAt(image, x, y));
      }
    }
    job.rows.push_back(std::move(row));
  }
  std::vector<uint8_t> out;
  // The failure is thrown here and not inside LibpngWrite, which keeps C++ unwinding apart from
  // libpng's jump.
  if (!LibpngWrite(job, out)) throw std::runtime_error("libpng could not write the tile");
  return out;
}

// Colours with smooth slopes, flat runs, hard edges and grain, so that every one of the five
// filters wins on some rows and ties occur.
RgbQuad MapLike(uint32_t x, uint32_t y) {
  // The grain is computed from the coordinates alone, so each run gives the same tile and a
  // failing row can be reproduced.
  uint32_t h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 13;
  const uint8_t grain = static_cast<uint8_t>(h % 5);
  // The first rule that matches wins, so their order is part of the pattern: row 38 is black
  // because 38 % 37 is 1, although 38 % 11 is 5 as well.
  if (y % 37 < 3) return {0, 0, 0, 0};                                // a black band
  if ((x / 23 + y / 19) % 4 == 0) return {200, 220, 240, 0};          // flat paper
  if (y % 11 == 5) return {static_cast<uint8_t>(x * 3), 90, 17, 0};   // a slope along x
  if (x % 13 == 0) return {30, static_cast<uint8_t>(y * 2), 200, 0};  // a slope along y
  return {static_cast<uint8_t>(170 + grain), static_cast<uint8_t>(210 - grain),
          static_cast<uint8_t>((x + y) / 3 + grain), 0};
}

RgbQuad Entry(uint32_t i) {
  // Blue wraps from i = 37 on (259 becomes 3), but green is different for each index up to 255, so
  // no two entries are equal.
  return {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3),
          0};
}

TEST(PngWriterRows, SameChunksAndFilteredRowsAsLibpng) {
  struct Case {
    const char* desc;
    std::function<Image()> make;
    // The number of PLTE entries expected, one more than the highest index in use. In the 301 x 17
    // case that is 300 / 3 + 16 * 7 = 212, so 213 entries.
    uint32_t plte;
  };
  auto rgb = [](uint32_t w, uint32_t h) { return testing::MakeRgbImage(w, h, MapLike); };
  auto withAlpha = [](Image image) {
    // googletest's ASSERT macros work only in functions that return void, so this lambda throws
    // instead.
    if (!image.AlphaCreate()) throw std::runtime_error("alpha");
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      for (uint32_t x = 0; x < image.GetWidth(); ++x) {
        // Alpha climbs along a row and stays the same for four rows at a time, which gives the
        // filters both slopes and repeats to work on.
        image.GetAlpha()[size_t{y} * image.GetWidth() + x] =
            static_cast<uint8_t>(x * 9 + (y / 4) * 40);
      }
    }
    return image;
  };
  const Case cases[] = {
      {"1-bit, odd width",
       [] {
         return testing::MakePaletteImage(
             37, 5, 1, [](uint32_t x, uint32_t y) -> uint8_t { return (x * y + x / 3) & 1; },
             Entry);
       },
       2},
      {"4-bit, odd width",
       [] {
         return testing::MakePaletteImage(
             9, 7, 4, [](uint32_t x, uint32_t y) -> uint8_t { return (x + 2 * y) % 15; }, Entry);
       },
       15},
      {"8-bit, odd width",
       [] {
         return testing::MakePaletteImage(
             301, 17, 8, [](uint32_t x, uint32_t y) -> uint8_t { return (x / 3 + y * 7) % 251; },
             Entry);
       },
       213},
      {"8-bit, 256 x 256",
       [] {
         return testing::MakePaletteImage(
             256, 256, 8, [](uint32_t x, uint32_t y) -> uint8_t { return (x ^ y) & 0xFF; }, Entry);
       },
       256},
      {"24-bit map-like tile", [&] { return rgb(300, 400); }, 0},
      {"24-bit, odd width", [&] { return rgb(301, 41); }, 0},
      // Grain around mid-grey: averaging left and above cancels most of it.
      {"24-bit grain",
       [] {
         return testing::MakeRgbImage(40, 30, [](uint32_t x, uint32_t y) {
           // Each channel takes five bits from a different part of the hash, so the channels vary
           // independently, blue from 100 to 131 for instance.
           uint32_t h = (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u);
           h ^= h >> 13;
           h *= 0x2C1B3C6Du;
           h ^= h >> 15;
           return RgbQuad{static_cast<uint8_t>(100 + h % 32),
                          static_cast<uint8_t>(110 + (h >> 8) % 32),
                          static_cast<uint8_t>(120 + (h >> 16) % 32), 0};
         });
       },
       0},
      {"24-bit, one pixel wide", [&] { return rgb(1, 30); }, 0},
      {"24-bit, one row high", [&] { return rgb(50, 1); }, 0},
      {"24-bit, one pixel", [&] { return rgb(1, 1); }, 0},
      {"24-bit, one colour",
       [] {
         return testing::MakeRgbImage(20, 9, [](uint32_t, uint32_t) {
           return RgbQuad{1, 2, 250, 0};
         });
       },
       0},
      {"24-bit with alpha", [&] { return withAlpha(rgb(33, 21)); }, 0},
      {"4-bit with alpha",
       [&] {
         return withAlpha(testing::MakePaletteImage(
             31, 12, 4, [](uint32_t x, uint32_t y) -> uint8_t { return (x + y) % 16; }, Entry));
       },
       16},
  };
  std::set<uint8_t> filtersSeen;
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desc);
    Image image = c.make();
    // The two densities differ so that swapping them in pHYs would show. They are set before
    // either file is written, since both take them from this image.
    image.SetPixelsPerMeter(2835, 3000);
    const std::string path = dir.File("tile.png");
    const auto loaded1 = image.Save(path, ImageFormat::kPng);
    ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
    const std::vector<Chunk> ours = ReadChunks(testing::ReadBytes(path));
    const std::vector<Chunk> libpng = ReadChunks(EncodeWithLibpng(image, c.plte));

    auto withoutIdat = [](std::vector<Chunk> chunks) {
      std::erase_if(chunks, [](const Chunk& k) { return k.type == "IDAT"; });
      return chunks;
    };
    // Vectors are compared element by element, so the order of the chunks has to agree as well as
    // their data.
    EXPECT_EQ(withoutIdat(ours), withoutIdat(libpng));
    std::vector<std::string> types;
    for (const Chunk& k : ours) types.push_back(k.type);
    EXPECT_TRUE(testing::PngcheckAccepts(path, testing::CollapseIdat(types)));
    // IDAT data comes in chunks of 8,192 bytes as libpng cuts it; only the last is shorter.
    for (size_t i = 0; i + 1 < ours.size(); ++i) {
      if (ours[i].type == "IDAT" && ours[i + 1].type == "IDAT") {
        EXPECT_EQ(ours[i].data.size(), 8192u);
      }
    }

    // This must match the choice of colour type in EncodeWithLibpng, or the expected size below
    // would be wrong.
    const bool palette = image.BitsPerPixel() <= 8 && !image.HasAlpha();
    const size_t rowBytes = palette ? (size_t{image.GetWidth()} * image.BitsPerPixel() + 7) / 8
                                    : size_t{image.GetWidth()} * (image.HasAlpha() ? 4 : 3);
    // Each row has one filter byte in front: 301 x 41 pixels at 24 bits give (903 + 1) * 41 =
    // 37064 bytes.
    const size_t expected = (rowBytes + 1) * image.GetHeight();
    const std::vector<uint8_t> ourRows = InflateIdat(ours, expected);
    const std::vector<uint8_t> libpngRows = InflateIdat(libpng, expected);
    // InflateIdat returns an empty vector on failure, so both sizes must be certain before the
    // loop indexes into the rows.
    ASSERT_EQ(ourRows.size(), expected);
    ASSERT_EQ(libpngRows.size(), expected);
    for (uint32_t r = 0; r < image.GetHeight(); ++r) {
      // Each row starts with its filter byte, so comparing from here checks the filter chosen and
      // the filtered bytes together. Going row by row lets a failure name the first row that
      // differs.
      const auto begin = static_cast<std::ptrdiff_t>(r * (rowBytes + 1));
      const auto end = begin + static_cast<std::ptrdiff_t>(rowBytes + 1);
      ASSERT_TRUE(
          std::equal(ourRows.begin() + begin, ourRows.begin() + end, libpngRows.begin() + begin))
          << "row " << r << ": filter " << int{ourRows[begin]} << ", libpng's "
          << int{libpngRows[begin]};
      // By default libpng leaves palette rows unfiltered, so they would say nothing about how it
      // chooses among the filters.
      if (!palette) filtersSeen.insert(libpngRows[begin]);
    }
  }
  // The cases make libpng pick every filter type somewhere, so each choice was compared.
  EXPECT_EQ(filtersSeen, (std::set<uint8_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace karvelo
