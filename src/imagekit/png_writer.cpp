// Save: the image as a PNG file with exactly the chunks IHDR, PLTE (palette images only),
// bKGD, pHYs, IDAT and IEND, laid out as libpng writes them by default: the same header
// fields, the same filter byte and filtered bytes on every row (png_filter.h), IDAT data cut
// into chunks of 8,192 bytes. The zlib stream comes from libdeflate, several times faster
// than zlib; only the compressed bytes differ from libpng's file.
//
//   palette image, no alpha plane    colour type 3, bit depth 1, 4 or 8
//   24 bits, no alpha plane          colour type 2, bit depth 8
//   any image with an alpha plane    colour type 6, bit depth 8 (a palette image keeps its PLTE)
#include <libdeflate.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/replacing_file.h"
#include "imagekit/image.h"
#include "imagekit/pixel_access.h"
#include "imagekit/png_encoder.h"
#include "imagekit/png_filter.h"

namespace karvelo {

// The encoder's compressor and buffers, for the steps of Save below.
struct PngEncoderAccess {
  static libdeflate_compressor* Compressor(PngEncoder& e) { return e.Compressor(); }
  static PngRowFilter& Filter(PngEncoder& e) { return e.filter_; }
  static std::vector<uint8_t>& Rows(PngEncoder& e) { return e.rows_; }
  static std::vector<uint8_t>& Filtered(PngEncoder& e) { return e.filtered_; }
  static std::vector<uint8_t>& Stream(PngEncoder& e) { return e.stream_; }
};

namespace {

constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kColourTypePalette = 3;
constexpr uint8_t kColourTypeRgba = 6;
// libdeflate's level 6 gives larger files than zlib's level 6 (libpng's default) on map tiles:
// on an 8000 x 8000 map every 8-bit tile grew, by 1.5 % in all, and 48 of 540 24-bit tiles
// did. Level 7 made no tile of either depth larger than libpng's, at twice level 6's
// deflate time, still a third of zlib's.
constexpr int kCompressionLevel = 7;
constexpr size_t kIdatChunkBytes = 8192;    // libpng's IDAT size
constexpr uint32_t kLargestSide = 1000000;  // libpng's default limit, which its readers share

struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

struct Layout {
  uint8_t colourType;
  uint8_t bitDepth;
  uint32_t pixelBytes;      // for filtering: bytes per pixel, at least 1
  size_t rowBytes;          // unfiltered bytes of one row
  uint32_t paletteEntries;  // PLTE entries, 0 for none
};

// The colours of stored row `row` in the form the file wants: packed indices for type 3,
// red-green-blue for type 2, red-green-blue-alpha for type 6.
void PrepareRow(const Image& image, const Layout& layout, uint32_t row, uint8_t* out) {
  const uint32_t width = image.GetWidth();
  const uint32_t bpp = image.BitsPerPixel();
  const uint8_t* in = image.GetBits(row);
  if (layout.colourType == kColourTypePalette) {
    // Packed indices as stored; the spare low bits of the last byte are cleared so that the
    // file does not depend on them.
    const size_t bytes = layout.rowBytes;
    std::memcpy(out, in, bytes);
    const uint32_t spare = static_cast<uint32_t>(bytes * 8 - static_cast<size_t>(width) * bpp);
    out[bytes - 1] = static_cast<uint8_t>(out[bytes - 1] & (0xFFu << spare));
    return;
  }
  const uint8_t* alpha = layout.colourType == kColourTypeRgba
                             ? image.GetAlpha() + static_cast<size_t>(row) * width
                             : nullptr;
  if (bpp == 24 && !alpha) {
    for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    return;
  }
  const RgbQuad* palette = image.GetPalette();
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
}

// PLTE entries: the whole palette, but for palettes of more than 2 entries on images of
// fewer than 65,536 pixels only up to the highest index any pixel uses.
uint32_t PaletteEntriesToWrite(const Image& image) {
  const uint32_t count = image.GetNumColors();
  const uint64_t pixels = uint64_t{image.GetWidth()} * image.GetHeight();
  if (count <= 2 || pixels >= 65536) return count;
  const uint32_t bpp = image.BitsPerPixel();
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

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// One chunk: length, type, data, CRC of type and data. False when the stream refuses a byte.
bool WriteChunk(std::FILE* file, const char* type, const uint8_t* data, size_t size) {
  uint8_t head[8];
  PutBigEndian32(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  // libdeflate_crc32 takes a null buffer as a request for the initial value.
  uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  if (size > 0) crc = libdeflate_crc32(crc, data, size);
  uint8_t tail[4];
  PutBigEndian32(tail, crc);
  return std::fwrite(head, 1, 8, file) == 8 &&
         (size == 0 || std::fwrite(data, 1, size, file) == size) &&
         std::fwrite(tail, 1, 4, file) == 4;
}

bool WriteHeaderChunks(std::FILE* file, const Image& image, const Layout& layout) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (std::fwrite(kSignature, 1, 8, file) != 8) return false;

  uint8_t ihdr[13];
  PutBigEndian32(ihdr, image.GetWidth());
  PutBigEndian32(ihdr + 4, image.GetHeight());
  ihdr[8] = layout.bitDepth;
  ihdr[9] = layout.colourType;
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = 0;  // not interlaced
  if (!WriteChunk(file, "IHDR", ihdr, sizeof ihdr)) return false;

  if (layout.paletteEntries > 0) {
    uint8_t plte[256 * 3];
    const RgbQuad* palette = image.GetPalette();
    for (uint32_t i = 0; i < layout.paletteEntries; ++i) {
      plte[3 * i] = palette[i].red;
      plte[3 * i + 1] = palette[i].green;
      plte[3 * i + 2] = palette[i].blue;
    }
    if (!WriteChunk(file, "PLTE", plte, size_t{3} * layout.paletteEntries)) return false;
  }

  // Background: palette entry 0, or white in 16-bit samples.
  if (layout.colourType == kColourTypePalette) {
    const uint8_t index = 0;
    if (!WriteChunk(file, "bKGD", &index, 1)) return false;
  } else {
    const uint8_t white[6] = {0, 255, 0, 255, 0, 255};
    if (!WriteChunk(file, "bKGD", white, sizeof white)) return false;
  }

  const BitmapInfoHeader* header = image.GetHeader();
  const int32_t xPpm = header->xPelsPerMeter > 0 ? header->xPelsPerMeter : kDefaultPelsPerMeter;
  const int32_t yPpm = header->yPelsPerMeter > 0 ? header->yPelsPerMeter : kDefaultPelsPerMeter;
  uint8_t phys[9];
  PutBigEndian32(phys, static_cast<uint32_t>(xPpm));
  PutBigEndian32(phys + 4, static_cast<uint32_t>(yPpm));
  phys[8] = 1;  // per metre
  return WriteChunk(file, "pHYs", phys, sizeof phys);
}

bool WriteImageChunks(std::FILE* file, const uint8_t* stream, size_t size) {
  for (size_t at = 0; at < size; at += kIdatChunkBytes) {
    const size_t n = size - at < kIdatChunkBytes ? size - at : kIdatChunkBytes;
    if (!WriteChunk(file, "IDAT", stream + at, n)) return false;
  }
  return WriteChunk(file, "IEND", nullptr, 0);
}

// Filters the rows top first (a filter byte before each) and deflates them in one go; the
// stream's size, or 0 when it did not fit.
size_t CompressRows(const Image& image, const Layout& layout, PngRowFilter& filter, uint8_t* rows,
                    uint8_t* filtered, size_t filteredBytes, libdeflate_compressor* compressor,
                    uint8_t* stream, size_t streamCapacity) {
  const uint32_t height = image.GetHeight();
  const uint8_t* previous = nullptr;
  for (uint32_t r = 0; r < height; ++r) {
    uint8_t* current = rows + (r % 2) * layout.rowBytes;
    PrepareRow(image, layout, height - 1 - r, current);  // top row first
    filter.Filter(current, previous, filtered + r * (layout.rowBytes + 1));
    previous = current;
  }
  return libdeflate_zlib_compress(compressor, filtered, filteredBytes, stream, streamCapacity);
}

// A buffer of at least `size` bytes; what it held may be lost.
void GrowTo(std::vector<uint8_t>& buffer, size_t size) {
  if (buffer.size() < size) {
    buffer.clear();
    buffer.resize(size);
  }
}

// The rows filtered as the file holds them, then deflated in one go into the encoder's stream
// buffer: libdeflate has no streaming interface, and a tile is small. The stream.
Result<std::span<const uint8_t>> Compress(const Image& image, const Layout& layout,
                                          PngEncoder& encoder) {
  libdeflate_compressor* compressor = PngEncoderAccess::Compressor(encoder);
  if (!compressor) return MakeError(ErrorCode::kSystem, {}, "Failed to create PNG structure");
  PngRowFilter& filter = PngEncoderAccess::Filter(encoder);
  std::vector<uint8_t>& rows = PngEncoderAccess::Rows(encoder);
  std::vector<uint8_t>& filtered = PngEncoderAccess::Filtered(encoder);
  std::vector<uint8_t>& stream = PngEncoderAccess::Stream(encoder);
  const uint32_t height = image.GetHeight();
  const size_t filteredBytes = (layout.rowBytes + 1) * height;
  const size_t streamCapacity = libdeflate_zlib_compress_bound(compressor, filteredBytes);
  try {
    filter.Configure(layout.rowBytes, layout.pixelBytes, image.GetWidth(), height,
                     layout.colourType != kColourTypePalette && layout.bitDepth >= 8);
    GrowTo(rows, layout.rowBytes * 2);
    GrowTo(filtered, filteredBytes);
    GrowTo(stream, streamCapacity);
  } catch (const std::bad_alloc&) {
    Error error = MakeError(ErrorCode::kSystem, {}, "can't allocate memory");
    error.systemError = ENOMEM;
    return error;
  }
  const size_t streamBytes = CompressRows(image, layout, filter, rows.data(), filtered.data(),
                                          filteredBytes, compressor, stream.data(), streamCapacity);
  if (streamBytes == 0) {
    return MakeError(ErrorCode::kLimit, {}, "the compressed rows do not fit their bound");
  }
  return std::span<const uint8_t>(stream.data(), streamBytes);
}

// A failed write of `path`: the system's words for `error`, after `what` when given.
Error SaveFailure(const std::string& path, const std::string& what, int error) {
  Error failure = SystemError(path, error);
  failure.detail = what + ErrnoText(error);
  return failure;
}

// How the image goes into the file: colour type, bit depth, row sizes and PLTE entries.
Layout LayoutOf(const Image& image) {
  const uint32_t width = image.GetWidth();
  Layout layout{};
  if (image.HasAlpha()) {
    layout = {kColourTypeRgba, 8, 4, size_t{width} * 4, 0};
  } else if (image.BitsPerPixel() == 24) {
    layout = {kColourTypeRgb, 8, 3, size_t{width} * 3, 0};
  } else {
    layout = {kColourTypePalette, static_cast<uint8_t>(image.BitsPerPixel()), 1,
              (size_t{width} * image.BitsPerPixel() + 7) / 8, 0};
  }
  layout.paletteEntries = image.GetNumColors() > 0 ? PaletteEntriesToWrite(image) : 0;
  return layout;
}

// The whole file's chunks into `file`, which is closed here; false with errno's value in
// `error` when a byte or the close fails.
bool WriteChunks(FilePtr file, const Image& image, const Layout& layout,
                 std::span<const uint8_t> stream, int& error) {
  errno = 0;
  bool written = WriteHeaderChunks(file.get(), image, layout) &&
                 WriteImageChunks(file.get(), stream.data(), stream.size());
  error = errno;
  // Data still buffered in the stream reaches the disk at close; a failure there is a failed
  // save too.
  if (std::fclose(file.release()) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written && error == 0) error = EIO;
  return written;
}

// Written under a temporary name and renamed when whole: the tile's name never holds a part
// of a file, and a link in its place is replaced rather than written through.
Result<void> WriteFile(const Image& image, const Layout& layout, std::span<const uint8_t> stream,
                       const std::string& path, ReplacingFile& target) {
  if (Result<void> made = target.Create(path); !made) {
    Error error = std::move(made).error();
    error.detail = "cannot open the file for writing: " + error.detail;
    return error;
  }
  Result<std::FILE*> opened = target.ReleaseAsStream();
  if (!opened) return std::move(opened).error();
  FilePtr file(*opened);
  int error = 0;
  if (!WriteChunks(std::move(file), image, layout, stream, error)) {
    target.Discard();
    return SaveFailure(path, "", error);
  }
  return Ok();
}

}  // namespace

void PngEncoder::CompressorFree::operator()(libdeflate_compressor* c) const {
  libdeflate_free_compressor(c);
}

PngEncoder::PngEncoder() = default;
PngEncoder::~PngEncoder() = default;

libdeflate_compressor* PngEncoder::Compressor() {
  if (!compressor_) compressor_.reset(libdeflate_alloc_compressor(kCompressionLevel));
  return compressor_.get();
}

Result<void> Image::Save(const std::string& path, ImageFormat format) {
  PngEncoder encoder;
  return Save(path, format, encoder);
}

Result<void> Image::Save(const std::string& path, ImageFormat format, PngEncoder& encoder) {
  ReplacingFile target;
  if (Result<void> saved = Save(path, format, encoder, target); !saved) return saved;
  return target.Commit();
}

Result<void> Image::Save(const std::string& path, ImageFormat format, PngEncoder& encoder,
                         ReplacingFile& target) {
  if (format != ImageFormat::kPng) {
    return MakeError(ErrorCode::kRefused, path, "only PNG is supported");
  }
  if (!dib_) return MakeError(ErrorCode::kRefused, path, "no image");
  // libpng refuses these sizes before writing a byte, and so do its readers.
  if (GetWidth() > kLargestSide || GetHeight() > kLargestSide) {
    return MakeError(ErrorCode::kLimit, path,
                     "a PNG side is limited to " + std::to_string(kLargestSide) + " pixels");
  }
  const Layout layout = LayoutOf(*this);
  Result<std::span<const uint8_t>> stream = Compress(*this, layout, encoder);
  if (!stream) {
    Error error = std::move(stream).error();
    error.path = path;
    return error;
  }
  return WriteFile(*this, layout, *stream, path, target);
}

}  // namespace karvelo
