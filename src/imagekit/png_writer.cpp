// Save: the image as a PNG file with exactly the chunks IHDR, PLTE (palette images only),
// bKGD, pHYs, IDAT and IEND, at libpng's default compression level and row filters.
//
//   palette image, no alpha plane    colour type 3, bit depth 1, 4 or 8
//   24 bits, no alpha plane          colour type 2, bit depth 8
//   any image with an alpha plane    colour type 6, bit depth 8 (a palette image keeps its PLTE)
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "imagekit/image.h"
#include "imagekit/pixel_access.h"

namespace karvelo {

namespace {

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// Owns the write and info structures together, as libpng destroys them.
class PngWriteHandles {
 public:
  PngWriteHandles() = default;
  ~PngWriteHandles() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
  PngWriteHandles(const PngWriteHandles&) = delete;
  PngWriteHandles& operator=(const PngWriteHandles&) = delete;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// libpng reports an error by calling this and never expects it to return; the jump ends in
// WriteGuarded. Warnings are of no use to a tile writer and are dropped.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Everything the writing steps need, prepared before any libpng call that can jump, so that
// no object with a destructor lives in the frames that a jump skips.
struct WriteJob {
  const Image* image;
  std::FILE* file;
  uint8_t* rowBuffer;
  int colourType;
  int bitDepth;
  uint32_t paletteEntries;  // PLTE entries, 0 for none
};

// The colours of stored row `row` in the form the file wants: packed indices for type 3,
// red-green-blue for type 2, red-green-blue-alpha for type 6.
const uint8_t* PrepareRow(const WriteJob& job, uint32_t row) {
  const Image& image = *job.image;
  const uint32_t width = image.GetWidth();
  const uint32_t bpp = image.GetBpp();
  const uint8_t* in = image.GetBits(row);
  uint8_t* out = job.rowBuffer;
  if (job.colourType == PNG_COLOR_TYPE_PALETTE) {
    // Packed indices as stored; the spare low bits of the last byte are cleared so that the
    // file does not depend on them.
    const size_t bytes = (static_cast<size_t>(width) * bpp + 7) / 8;
    std::memcpy(out, in, bytes);
    const uint32_t spare = static_cast<uint32_t>(bytes * 8 - static_cast<size_t>(width) * bpp);
    out[bytes - 1] = static_cast<uint8_t>(out[bytes - 1] & (0xFFu << spare));
    return out;
  }
  const RgbQuad* palette = image.GetPalette();
  const uint8_t* alpha =
      job.colourType == PNG_COLOR_TYPE_RGBA ? image.GetAlpha() + static_cast<size_t>(row) * width
                                            : nullptr;
  for (uint32_t x = 0; x < width; ++x) {
    if (bpp == 24) {
      out[0] = in[3 * x + 2];
      out[1] = in[3 * x + 1];
      out[2] = in[3 * x];
    } else {
      const RgbQuad& c = palette[ReadIndex(in, x, bpp)];
      out[0] = c.red;
      out[1] = c.green;
      out[2] = c.blue;
    }
    if (alpha) {
      out[3] = alpha[x];
      out += 4;
    } else {
      out += 3;
    }
  }
  return job.rowBuffer;
}

void WriteSteps(png_structp png, png_infop info, const WriteJob& job) {
  const Image& image = *job.image;
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  png_init_io(png, job.file);
  png_set_IHDR(png, info, width, height, job.bitDepth, job.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (job.paletteEntries > 0) {
    png_color plte[256];
    const RgbQuad* palette = image.GetPalette();
    for (uint32_t i = 0; i < job.paletteEntries; ++i) {
      plte[i].red = palette[i].red;
      plte[i].green = palette[i].green;
      plte[i].blue = palette[i].blue;
    }
    png_set_PLTE(png, info, plte, static_cast<int>(job.paletteEntries));
  }
  png_color_16 background{};
  if (job.colourType == PNG_COLOR_TYPE_PALETTE) {
    background.index = 0;
  } else {
    background.red = background.green = background.blue = 255;
  }
  png_set_bKGD(png, info, &background);
  const BitmapInfoHeader* header = image.GetHeader();
  const int32_t xPpm = header->xPelsPerMeter > 0 ? header->xPelsPerMeter : kDefaultPelsPerMeter;
  const int32_t yPpm = header->yPelsPerMeter > 0 ? header->yPelsPerMeter : kDefaultPelsPerMeter;
  png_set_pHYs(png, info, static_cast<png_uint_32>(xPpm), static_cast<png_uint_32>(yPpm),
               PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (uint32_t r = 0; r < height; ++r) {
    png_write_row(png, PrepareRow(job, height - 1 - r));  // top row first
  }
  png_write_end(png, nullptr);
}

// The one place that catches libpng's jump. No local here has a destructor.
bool WriteGuarded(png_structp png, png_infop info, const WriteJob& job) {
  if (setjmp(png_jmpbuf(png))) return false;
  WriteSteps(png, info, job);
  return true;
}

// PLTE entries: the whole palette, but for palettes of more than 2 entries on images of
// fewer than 65,536 pixels only up to the highest index any pixel uses.
uint32_t PaletteEntriesToWrite(const Image& image) {
  const uint32_t count = image.GetNumColors();
  const uint64_t pixels = uint64_t{image.GetWidth()} * image.GetHeight();
  if (count <= 2 || pixels >= 65536) return count;
  const uint32_t bpp = image.GetBpp();
  uint32_t highest = 0;
  for (uint32_t row = 0; row < image.GetHeight(); ++row) {
    const uint8_t* in = image.GetBits(row);
    for (uint32_t x = 0; x < image.GetWidth(); ++x) {
      const uint32_t index = ReadIndex(in, x, bpp);
      if (index > highest) highest = index;
    }
  }
  return highest + 1;
}

}  // namespace

bool Image::Save(const std::string& path, uint32_t format) {
  if (format != kFormatPng) {
    SetLastError("Save: only PNG is supported");
    return false;
  }
  if (!dib_) {
    SetLastError("Save: no image");
    return false;
  }
  WriteJob job{};
  job.image = this;
  job.bitDepth = 8;
  if (HasAlpha()) {
    job.colourType = PNG_COLOR_TYPE_RGBA;
  } else if (GetBpp() == 24) {
    job.colourType = PNG_COLOR_TYPE_RGB;
  } else {
    job.colourType = PNG_COLOR_TYPE_PALETTE;
    job.bitDepth = static_cast<int>(GetBpp());
  }
  job.paletteEntries = GetNumColors() > 0 ? PaletteEntriesToWrite(*this) : 0;

  std::vector<uint8_t> rowBuffer;
  try {
    rowBuffer.resize(static_cast<size_t>(GetWidth()) * 4 + 1);
  } catch (const std::bad_alloc&) {
    SetLastError("Save: can't allocate memory");
    return false;
  }
  job.rowBuffer = rowBuffer.data();

  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    SetLastError(std::string("Save: cannot open the file for writing: ") + std::strerror(errno));
    return false;
  }
  job.file = file.get();

  PngWriteHandles handles;
  handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!handles.png) {
    SetLastError("Failed to create PNG structure");
    return false;
  }
  handles.info = png_create_info_struct(handles.png);
  if (!handles.info) {
    SetLastError("Failed to initialize PNG info structure");
    return false;
  }
  if (!WriteGuarded(handles.png, handles.info, job)) {
    SetLastError("Error saving PNG file");
    return false;
  }
  // Data still buffered in the stream reaches the disk at close; a failure there is a failed
  // save too.
  if (std::fclose(file.release()) != 0) {
    SetLastError("Error saving PNG file");
    return false;
  }
  return true;
}

}  // namespace karvelo
