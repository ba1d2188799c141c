// Supported: the OS/2 1.x core header (12 bytes), OS/2 2.x headers (16–64 bytes, no Huffman
// or RLE24), the Windows 40-byte header and its v2–v5 extensions (52, 56, 108, 124 bytes);
// 1/2/4/8-bit palette images (2-bit widened to 4), 16/24/32-bit direct colour with or without
// bit-field masks, RLE4 and RLE8 (runs, absolute runs, end of line, delta, end of bitmap);
// bottom-up and top-down row order. Palettes shorter than 2^bits are kept short; indices past
// them show the zero (black) entries.
//
// Alpha: a 32-bit bitmap gets an alpha plane only when bit-field masks name an alpha channel
// (v3+ headers with BI_BITFIELDS, or BI_ALPHABITFIELDS); plain 32-bit BI_RGB leaves the fourth
// byte unused, as the format says. A plane whose every value is 0 is dropped: such files
// come from writers that left the byte unset, and an invisible map helps nobody.
// Icon entries: 32-bit pixels carry alpha in the fourth byte (the AND mask is used when that
// byte is 0 everywhere); shallower entries take the AND mask as alpha, and get a plane only
// when the mask marks some pixel transparent.
#include "imagekit/decoders/dib_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "imagekit/decoders/band_reader.h"
#include "imagekit/decoders/decode_support.h"
#include "imagekit/source_file.h"

namespace karvelo::decode {
namespace {

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// RLE can code a long run in two bytes and skip whole rows with a four-byte delta; real files
// stay far below 2048 pixels per byte.
constexpr uint64_t kRlePixelsPerByte = 2048;

struct DibHeader {
  uint32_t headerSize = 0;
  int64_t width = 0;
  int64_t height = 0;  // of the colour bitmap, always positive
  bool topDown = false;
  uint32_t bpp = 0;
  uint32_t compression = kBiRgb;
  uint32_t clrUsed = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool core = false;                 // OS/2 1.x: 3-byte palette entries
  size_t tableOffset = 0;            // colour table (after masks that follow the header)
};

// The bit-field masks of a header that holds them, or of the three or four words that follow
// a header too short to hold them.
bool ReadMasks(ByteView file, size_t at, const uint8_t* full, DibHeader& h, const std::string& fmt,
               std::string& error) {
  if (h.headerSize >= 52) {
    for (int i = 0; i < 3; ++i) h.masks[i] = Le32(full + 40 + 4 * i);
    if (h.headerSize >= 56) h.masks[3] = Le32(full + 52);
    return true;
  }
  const size_t count = h.compression == kBiAlphaBitfields ? 4 : 3;
  if (Remaining(file, at + h.headerSize) < count * 4) {
    error = fmt + ": truncated bit-field masks";
    return false;
  }
  const uint8_t* after = file.data() + at + h.headerSize;
  for (size_t i = 0; i < count; ++i) h.masks[i] = Le32(after + 4 * i);
  h.tableOffset = at + h.headerSize + count * 4;
  return true;
}

// The fields of a header of 16 to 124 bytes (a Windows header or an OS/2 2.x one).
bool ReadInfoHeader(ByteView file, size_t at, bool icon, DibHeader& h, const std::string& fmt,
                    std::string& error) {
  if (Remaining(file, at) < h.headerSize) {
    error = fmt + ": truncated header";
    return false;
  }
  // Fields past the header's size read as zero.
  uint8_t full[124] = {};
  std::memcpy(full, file.data() + at, h.headerSize);
  h.width = static_cast<int32_t>(Le32(full + 4));
  const int32_t rawHeight = static_cast<int32_t>(Le32(full + 8));
  h.bpp = Le16(full + 14);
  h.compression = Le32(full + 16);
  h.xPelsPerMeter = static_cast<int32_t>(Le32(full + 24));
  h.yPelsPerMeter = static_cast<int32_t>(Le32(full + 28));
  h.clrUsed = Le32(full + 32);
  h.topDown = rawHeight < 0 && !icon;
  h.height = rawHeight < 0 ? -static_cast<int64_t>(rawHeight) : rawHeight;
  const bool os2v2 = h.headerSize != 40 && h.headerSize != 52 && h.headerSize != 56 &&
                     h.headerSize != 108 && h.headerSize != 124;
  if (os2v2 && h.compression >= kBiBitfields) {
    error = fmt + ": unsupported OS/2 compression";
    return false;
  }
  if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
    return ReadMasks(file, at, full, h, fmt, error);
  }
  return true;
}

// Whether the depth suits the compression.
bool CheckCompression(const DibHeader& h, bool icon, const std::string& fmt, std::string& error) {
  switch (h.compression) {
    case kBiRgb:
      if (h.bpp != 1 && h.bpp != 2 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 &&
          h.bpp != 32) {
        error = fmt + ": unsupported bits per pixel";
        return false;
      }
      return true;
    case kBiRle8:
    case kBiRle4:
      if (h.bpp != (h.compression == kBiRle8 ? 8u : 4u) || h.topDown || icon) {
        error = fmt + ": malformed rle header";
        return false;
      }
      return true;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (h.bpp != 16 && h.bpp != 32) {
        error = fmt + ": bit fields need 16 or 32 bits per pixel";
        return false;
      }
      return true;
    default:
      error = fmt + ": unsupported compression";
      return false;
  }
}

// The masks that 16 and 32 bits without bit fields imply: 5-5-5, and 8-8-8 (with alpha in an
// icon).
void SetImpliedMasks(DibHeader& h, bool icon) {
  if (h.compression == kBiRgb && h.bpp == 16) {
    h.masks[0] = 0x7C00;
    h.masks[1] = 0x03E0;
    h.masks[2] = 0x001F;
  } else if (h.compression == kBiRgb && h.bpp == 32) {
    h.masks[0] = 0xFF0000;
    h.masks[1] = 0x00FF00;
    h.masks[2] = 0x0000FF;
    h.masks[3] = icon ? 0xFF000000 : 0;
  }
}

bool ParseHeader(ByteView file, size_t at, bool icon, DibHeader& h, const char* format,
                 std::string& error) {
  const std::string fmt(format);
  if (Remaining(file, at) < 12) {
    error = fmt + ": truncated header";
    return false;
  }
  const uint8_t* p = file.data() + at;
  h.headerSize = Le32(p);
  if (h.headerSize == 12) {  // OS/2 1.x: 16-bit sizes
    h.core = true;
    h.width = Le16(p + 4);
    h.height = Le16(p + 6);
    h.bpp = Le16(p + 10);
  } else if (h.headerSize >= 16 && h.headerSize <= 124) {
    if (!ReadInfoHeader(file, at, icon, h, fmt, error)) return false;
  } else {
    error = fmt + ": unknown header size";
    return false;
  }
  if (h.tableOffset == 0) h.tableOffset = at + h.headerSize;
  if (icon) h.height /= 2;
  if (h.width <= 0 || h.height <= 0) {
    error = fmt + ": zero width or height";
    return false;
  }
  if (!CheckCompression(h, icon, fmt, error)) return false;
  SetImpliedMasks(h, icon);
  return true;
}

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int width = 0;
  uint8_t lut[256] = {};

  explicit Channel(uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = std::countr_zero(mask);
    width = 32 - std::countl_zero(mask >> shift);
    if (width <= 8) {
      const uint32_t maxValue = (1u << width) - 1;
      for (uint32_t v = 0; v <= maxValue; ++v) {
        lut[v] = static_cast<uint8_t>((v * 255 + maxValue / 2) / maxValue);
      }
    }
  }
  uint8_t operator()(uint32_t pixel) const {
    if (mask == 0) return 0;
    const uint32_t v = (pixel & mask) >> shift;
    return width <= 8 ? lut[v] : static_cast<uint8_t>(v >> (width - 8));
  }
};

void ConvertMaskedRow(const uint8_t* src, uint8_t* dst, uint8_t* alpha, uint32_t width,
                      uint32_t bpp, const Channel& r, const Channel& g, const Channel& b,
                      const Channel& a) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t pixel = bpp == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
    dst[3 * x] = b(pixel);
    dst[3 * x + 1] = g(pixel);
    dst[3 * x + 2] = r(pixel);
    if (alpha != nullptr) alpha[x] = a(pixel);
  }
}

// Expands 2-bit indices to 4-bit nibbles.
void WidenRow2To4(const uint8_t* src, uint8_t* dst, uint32_t width) {
  for (uint32_t x = 0; x < width; x += 2) {
    const uint8_t hi = (src[x / 4] >> (6 - 2 * (x % 4))) & 3;
    const uint8_t lo = x + 1 < width ? (src[x / 4] >> (4 - 2 * (x % 4))) & 3 : 0;
    dst[x / 2] = static_cast<uint8_t>((hi << 4) | lo);
  }
}

inline void PutIndex(uint8_t* row, uint32_t x, uint8_t v, bool four) {
  if (!four) {
    row[x] = v;
  } else if (x & 1) {
    row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | (v & 0x0F));
  } else {
    row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | (v << 4));
  }
}

// Where an RLE4/RLE8 stream stands: the next op at byte i, pixel x of stored row y (0 = the
// bottom row, which comes first). A stream can be resumed from any such state.
struct RleState {
  size_t i = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  bool ended = false;      // end of bitmap seen
  bool exhausted = false;  // the data ran out before the row asked for was reached
};

// RLE data in memory.
struct ViewBytes {
  ByteView data;
  size_t size() const { return data.size(); }
  uint8_t operator[](size_t i) const { return data[i]; }
  bool Failed() const { return false; }
};

// RLE data read from a source through a window of a few kilobytes that follows the stream. A
// failed read gives zeros and is remembered; the runner stops at its next op.
class SourceBytes {
 public:
  SourceBytes(ByteSource& source, uint64_t offset, size_t size)
      : source_(source), offset_(offset), size_(size) {}
  size_t size() const { return size_; }
  uint8_t operator[](size_t i) {
    if (i < begin_ || i - begin_ >= filled_) Fill(i);
    return i >= begin_ && i - begin_ < filled_ ? window_[i - begin_] : 0;
  }
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  void Fill(size_t i) {
    if (Failed()) return;
    window_.resize(kWindow);
    begin_ = i;
    filled_ = static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - i));
    if (!source_.Read(offset_ + i, filled_, window_.data(), error_)) filled_ = 0;
  }
  static constexpr size_t kWindow = size_t{64} << 10;
  ByteSource& source_;
  uint64_t offset_;
  size_t size_;
  std::vector<uint8_t> window_;
  size_t begin_ = 0;
  size_t filled_ = 0;
  std::string error_;
};

// Runs the stream from `s` until it reaches stored row `stopY`, the end of bitmap, or the end
// of the data, writing into the rows that `rowFor(y)` gives (nullptr: not wanted, the ops only
// move the position). Rows start cleared to index 0; pixels past a row's end are dropped.
template <class Bytes, class RowFor>
void RunRle(Bytes& p, uint32_t width, bool four, RleState& s, uint32_t stopY, RowFor rowFor) {
  const size_t size = p.size();
  uint32_t x = s.x;
  uint32_t y = s.y;
  size_t i = s.i;
  while (!s.ended && i + 1 < size && y < stopY && !p.Failed()) {
    const uint8_t count = p[i];
    const uint8_t value = p[i + 1];
    i += 2;
    uint8_t* row = rowFor(y);
    if (count > 0) {
      for (uint32_t k = 0; k < count && x < width; ++k, ++x) {
        const uint8_t v = four ? ((k & 1) ? value & 0x0F : value >> 4) : value;
        if (row != nullptr) PutIndex(row, x, v, four);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      s.ended = true;
    } else if (value == 2) {  // delta
      if (i + 1 >= size) {
        i = size;
        break;
      }
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
      const size_t bytes = four ? (value + 1u) / 2 : value;
      const size_t avail = std::min(bytes, size - i);
      for (uint32_t k = 0; k < value && x < width; ++k, ++x) {
        const size_t at = four ? k / 2 : k;
        if (at >= avail) break;
        const uint8_t b = p[i + at];
        const uint8_t v = four ? ((k & 1) ? b & 0x0F : b >> 4) : b;
        if (row != nullptr) PutIndex(row, x, v, four);
      }
      i += bytes + (bytes & 1);
    }
  }
  if (!s.ended && y < stopY && i + 1 >= size) s.exhausted = true;
  s.x = x;
  s.y = y;
  s.i = i;
}

// Whether a stream that stopped in `s` left rows of a bitmap `height` rows high undecoded: it
// ran out of data before the end of bitmap and before the end of the last row.
bool RleCutShort(const RleState& s, uint32_t width, uint32_t height) {
  return s.exhausted && !(s.y >= height || (s.y + 1 == height && s.x >= width));
}

// Rows between two polls of the stop control.
constexpr uint32_t kRowsPerPoll = 16;

// RLE4/RLE8 into rows cleared to index 0. The stream ends at end of bitmap or at the last row;
// data that runs out before either is damage. False when `control` says stop.
bool DecodeRle(ByteView data, Image& image, bool four, const DecodeControl& control,
               const char* format, std::string& error) {
  const uint32_t height = image.GetHeight();
  for (uint32_t y = 0; y < height; ++y) std::memset(image.GetBits(y), 0, image.RowBytes());
  RleState state;
  ViewBytes bytes{data};
  // A few rows at a time, each stretch resuming where the last left the stream.
  while (!state.ended && !state.exhausted && state.y < height) {
    if (ShouldStop(control, error)) return false;
    const auto stopY =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{state.y} + kRowsPerPoll, height));
    RunRle(bytes, image.GetWidth(), four, state, stopY,
           [&image](uint32_t y) { return image.GetBits(y); });
  }
  if (RleCutShort(state, image.GetWidth(), height)) {
    error = EndsEarlyText(format, height - 1 - std::min(state.y, height - 1));
    return false;
  }
  return true;
}

void ApplyAndMask(ByteView mask, Image& image) {
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  const size_t stride = EffWidth(1, width);
  const size_t rows = std::min<size_t>(height, stride ? mask.size() / stride : 0);
  bool anyTransparent = false;
  for (size_t y = 0; y < rows && !anyTransparent; ++y) {
    const uint8_t* m = mask.data() + y * stride;
    for (uint32_t x = 0; x < width; ++x) {
      if (m[x / 8] & (0x80 >> (x % 8))) {
        anyTransparent = true;
        break;
      }
    }
  }
  if (!anyTransparent || !image.AlphaCreate().ok()) return;
  uint8_t* alpha = image.GetAlpha();
  for (size_t y = 0; y < rows; ++y) {
    const uint8_t* m = mask.data() + y * stride;
    for (uint32_t x = 0; x < width; ++x) {
      alpha[y * width + x] = (m[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
    }
  }
}

}  // namespace

bool PeekDib(ByteView dib, uint32_t& width, uint32_t& height, uint32_t& bpp) {
  DibHeader h;
  std::string ignored;
  if (!ParseHeader(dib, 0, true, h, "ico", ignored)) return false;
  if (h.width > 0xFFFF || h.height > 0xFFFF) return false;
  width = static_cast<uint32_t>(h.width);
  height = static_cast<uint32_t>(h.height);
  bpp = h.bpp;
  return true;
}

namespace {

// Everything the header and colour table decide, before any pixel is read.
struct DibLayout {
  DibHeader h;
  RgbQuad palette[256] = {};
  uint32_t entries = 0;
  uint64_t dataOffset = 0;  // the first pixel row
  size_t dataSize = 0;      // from there to the end of the file
  uint32_t width = 0;
  uint32_t height = 0;
  bool rle = false;
  size_t srcStride = 0;
  uint32_t outBpp = 0;
};

// `fileSize` is the whole file's; source.file holds at least the headers and colour table.
// With `wholeRows` an uncompressed bitmap must hold all its rows (a band reader instead fails
// at the first row that is missing).
bool PrepareDib(const DibSource& source, uint64_t fileSize, bool wholeRows, const char* format,
                DibLayout& d, std::string& error) {
  const std::string fmt(format);
  const ByteView file = source.file;
  DibHeader& h = d.h;
  if (!ParseHeader(file, source.headerOffset, source.icon, h, format, error)) return false;

  // Colour table: clrUsed entries (2^bpp when 0), never more than 2^bpp, and no more than
  // fit before the pixel data or the end of the file.
  uint32_t entries = 0;
  const size_t entrySize = h.core ? 3 : 4;
  if (h.bpp <= 8) {
    const uint32_t maxEntries = 1u << h.bpp;
    entries = (h.clrUsed == 0 || h.clrUsed > maxEntries) ? maxEntries : h.clrUsed;
    size_t room = Remaining(file, h.tableOffset);
    if (source.pixelOffset > h.tableOffset)
      room = std::min(room, source.pixelOffset - h.tableOffset);
    entries = static_cast<uint32_t>(std::min<size_t>(entries, room / entrySize));
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* e = file.data() + h.tableOffset + i * entrySize;
      d.palette[i] = RgbQuad{e[0], e[1], e[2], 0};
    }
  } else if (h.clrUsed != 0 && h.clrUsed <= 256) {
    entries = h.clrUsed;  // an optional optimisation table before direct-colour pixels: skipped
  }
  d.entries = entries;

  uint64_t pixelOffset = source.pixelOffset;
  const size_t tableEnd = h.tableOffset + size_t{entries} * entrySize;
  if (pixelOffset < h.tableOffset || pixelOffset >= fileSize) pixelOffset = tableEnd;
  if (pixelOffset >= fileSize) {
    // Not a row there: the data ends before the first row the file holds.
    error = EndsEarlyText(fmt, h.topDown ? 0 : h.height - 1);
    return false;
  }
  d.dataOffset = pixelOffset;
  d.dataSize = static_cast<size_t>(fileSize - pixelOffset);
  d.width = static_cast<uint32_t>(h.width);
  d.height = static_cast<uint32_t>(h.height);
  d.rle = h.compression == kBiRle4 || h.compression == kBiRle8;
  d.srcStride = EffWidth(h.bpp, d.width);
  if (!d.rle) {
    // The colour bitmap must be there in full; only the last row's padding may be missing.
    const auto body = CheckedMul(d.srcStride, d.height - 1);
    const size_t lastRow = (size_t{d.width} * h.bpp + 7) / 8;
    if (!body) {
      error = fmt + ": pixel data shorter than the header claims";
      return false;
    }
    if (wholeRows && *body + lastRow > d.dataSize) {
      // File rows come bottom first unless the bitmap is top-down.
      const uint64_t present = d.dataSize / d.srcStride;
      error = EndsEarlyText(fmt, h.topDown ? present : d.height - 1 - present);
      return false;
    }
  }
  if (!PixelBudgetOk(d.width, d.height, d.dataSize, d.rle ? kRlePixelsPerByte : 0, format, error)) {
    return false;
  }
  d.outBpp = h.bpp == 2 ? 4 : (h.bpp <= 8 ? h.bpp : 24);
  return true;
}

// Converts uncompressed file rows into bitmap rows.
class DibRowConverter {
 public:
  explicit DibRowConverter(const DibHeader& h)
      : bpp_(h.bpp),
        red_(h.masks[0]),
        green_(h.masks[1]),
        blue_(h.masks[2]),
        alpha_(h.masks[3]),
        plain32_(h.bpp == 32 && h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 &&
                 h.masks[2] == 0xFF && (h.masks[3] == 0 || h.masks[3] == 0xFF000000)) {}

  void Convert(const uint8_t* src, uint8_t* dst, uint8_t* alphaRow, uint32_t width) const {
    switch (bpp_) {
      case 1:
      case 4:
      case 8:
        std::memcpy(dst, src, (size_t{width} * bpp_ + 7) / 8);
        break;
      case 2:
        WidenRow2To4(src, dst, width);
        break;
      case 24:
        std::memcpy(dst, src, size_t{width} * 3);
        break;
      case 32:
        if (plain32_) {
          for (uint32_t x = 0; x < width; ++x) {
            dst[3 * x] = src[4 * x];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 2];
            if (alphaRow != nullptr) alphaRow[x] = src[4 * x + 3];
          }
          break;
        }
        [[fallthrough]];
      default:  // 16 bits, or 32 bits with other masks
        ConvertMaskedRow(src, dst, alphaRow, width, bpp_, red_, green_, blue_, alpha_);
        break;
    }
  }

 private:
  uint32_t bpp_;
  Channel red_, green_, blue_, alpha_;
  bool plain32_;
};

// Uncompressed rows in either order: each band reads its own rows of the file. A row the
// file does not hold fails the band, naming the row.
class DibBandReader final : public decode::TextBandReader {
 public:
  DibBandReader(const DibLayout& d, ByteSource& file, const char* format)
      : file_(file),
        format_(format),
        dataOffset_(d.dataOffset),
        stride_(d.srcStride),
        rowBytes_((size_t{d.width} * d.h.bpp + 7) / 8),
        height_(d.height),
        topDown_(d.h.topDown),
        converter_(d.h),
        row_(rowBytes_) {}

  bool DecodeRows(uint32_t firstRow, Image& band, std::string& error,
                  uint32_t& failedRow) override {
    const uint32_t rows = band.GetHeight();
    const uint32_t width = band.GetWidth();
    uint8_t* alpha = band.GetAlpha();
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t y = firstRow + r;  // from the top
      const uint32_t fileRow = topDown_ ? y : height_ - 1 - y;
      std::string cause;
      if (!file_.Read(dataOffset_ + uint64_t{fileRow} * stride_, rowBytes_, row_.data(), cause)) {
        error = cause == kSourceEndsEarlyText ? EndsEarlyText(format_, y) : format_ + ": " + cause;
        failedRow = y;
        return false;
      }
      const uint32_t stored = rows - 1 - r;
      converter_.Convert(row_.data(), band.GetBits(stored),
                         alpha != nullptr ? alpha + size_t{stored} * width : nullptr, width);
    }
    return true;
  }

 private:
  ByteSource& file_;
  std::string format_;
  uint64_t dataOffset_;
  size_t stride_;
  size_t rowBytes_;
  uint32_t height_;
  bool topDown_;
  DibRowConverter converter_;
  std::vector<uint8_t> row_;
};

// RLE (always bottom-up, so the top band lies at the end of the stream): one forward pass on
// open records where the stream stands when it first reaches each checkpoint row, and whether
// it holds every row; a band is then decoded from the checkpoint at or below its bottom row,
// writing only its own rows. A stream cut short leaves the top rows undecoded: the first band
// fails.
class RleBandReader final : public decode::TextBandReader {
 public:
  RleBandReader(const DibLayout& d, ByteSource& file, const char* format)
      : file_(file),
        format_(format),
        dataOffset_(d.dataOffset),
        dataSize_(d.dataSize),
        width_(d.width),
        height_(d.height),
        four_(d.h.compression == kBiRle4) {}

  bool Scan(std::string& error) {
    // At most about 65536 checkpoints, at least 64 rows apart: a small index whatever the
    // height, and little decoding thrown away per band.
    spacing_ = std::max<uint32_t>(64, height_ / 65536 + 1);
    SourceBytes bytes(file_, dataOffset_, dataSize_);
    RleState state;
    checkpoints_.push_back(state);
    const auto none = [](uint32_t) { return static_cast<uint8_t*>(nullptr); };
    for (uint64_t stop = spacing_; stop < height_; stop += spacing_) {
      RunRle(bytes, width_, four_, state, static_cast<uint32_t>(stop), none);
      checkpoints_.push_back(state);
    }
    RunRle(bytes, width_, four_, state, height_, none);
    if (bytes.Failed()) {
      error = format_ + ": " + bytes.Error();
      return false;
    }
    cutShort_ = RleCutShort(state, width_, height_);
    return true;
  }

  bool DecodeRows(uint32_t firstRow, Image& band, std::string& error,
                  uint32_t& failedRow) override {
    if (cutShort_) {
      error = EndsEarlyText(format_, firstRow);
      failedRow = firstRow;
      return false;
    }
    const uint32_t rows = band.GetHeight();
    const uint32_t low = height_ - firstRow - rows;  // stored rows low .. high - 1
    const uint32_t high = height_ - firstRow;
    RleState state = checkpoints_[low / spacing_];
    SourceBytes bytes(file_, dataOffset_, dataSize_);
    RunRle(bytes, width_, four_, state, high, [&](uint32_t y) {
      return y >= low ? band.GetBits(y - low) : static_cast<uint8_t*>(nullptr);
    });
    if (bytes.Failed()) {
      error = format_ + ": " + bytes.Error();
      failedRow = firstRow;
      return false;
    }
    return true;
  }

 private:
  ByteSource& file_;
  std::string format_;
  uint64_t dataOffset_;
  size_t dataSize_;
  uint32_t width_;
  uint32_t height_;
  bool four_;
  bool cutShort_ = false;
  uint32_t spacing_ = 64;
  std::vector<RleState> checkpoints_;
};

}  // namespace

bool ReadDib(const DibSource& source, Image& image, const char* format, std::string& error,
             const DecodeControl& control) {
  const std::string fmt(format);
  DibLayout d;
  if (!PrepareDib(source, source.file.size(), true, format, d, error)) return false;
  const DibHeader& h = d.h;
  const ByteView data = source.file.subspan(static_cast<size_t>(d.dataOffset));
  const uint32_t width = d.width;
  const uint32_t height = d.height;
  const size_t srcStride = d.srcStride;

  const bool wantAlpha = h.bpp == 32 && h.masks[3] != 0;
  if (!WithinBudget(control, WholeBytes(width, height, d.outBpp, wantAlpha || source.icon),
                    format, error) ||
      CreateImage(image, width, height, d.outBpp, error) == nullptr) {
    return false;
  }
  if (d.outBpp <= 8) image.SetPalette(d.palette, d.entries);
  if (!source.icon && h.xPelsPerMeter > 0 && h.yPelsPerMeter > 0) {
    image.SetPixelsPerMeter(h.xPelsPerMeter, h.yPelsPerMeter);
  }

  if (d.rle) return DecodeRle(data, image, h.compression == kBiRle4, control, format, error);

  if (wantAlpha && !image.AlphaCreate().ok()) {
    error = fmt + ": out of memory";
    return false;
  }
  uint8_t* alpha = image.GetAlpha();
  const DibRowConverter converter(h);
  for (uint32_t i = 0; i < height; ++i) {
    if (i % kRowsPerPoll == 0 && ShouldStop(control, error)) return false;
    const size_t offset = size_t{i} * srcStride;
    const uint32_t stored = h.topDown ? height - 1 - i : i;
    converter.Convert(data.data() + offset, image.GetBits(stored),
                      alpha != nullptr ? alpha + size_t{stored} * width : nullptr, width);
  }

  const size_t pixels = size_t{width} * height;
  bool alphaAllZero =
      alpha != nullptr && std::all_of(alpha, alpha + pixels, [](uint8_t a) { return a == 0; });
  if (alphaAllZero) image.AlphaDelete();
  if (source.icon && (h.bpp < 32 || alphaAllZero)) {
    const size_t maskOffset = size_t{srcStride} * height;
    if (maskOffset < data.size()) ApplyAndMask(data.subspan(maskOffset), image);
  }
  return true;
}

std::unique_ptr<BandReader> OpenDibBands(const DibSource& source, ByteSource& file,
                                         BandHeader& header, const char* format,
                                         std::string& error) {
  DibLayout d;
  if (!PrepareDib(source, file.Size(), false, format, d, error)) return nullptr;
  header.width = d.width;
  header.height = d.height;
  header.bpp = d.outBpp;
  if (d.outBpp <= 8) {
    header.palette.assign(size_t{1} << d.outBpp, RgbQuad{});
    std::copy(d.palette, d.palette + std::min<size_t>(d.entries, header.palette.size()),
              header.palette.begin());
  }
  if (d.rle) {
    auto reader = std::make_unique<RleBandReader>(d, file, format);
    if (!reader->Scan(error)) return nullptr;
    return reader;
  }
  header.alpha = d.h.bpp == 32 && d.h.masks[3] != 0;
  // The reader holds one stored row; a file that cannot hold one row gets no such buffer.
  const uint64_t rowBytes = (uint64_t{d.width} * d.h.bpp + 7) / 8;
  if (rowBytes > file.Size()) {
    error = std::string(format) + ": a row of " + std::to_string(rowBytes) +
            " bytes is more than the whole file holds";
    return nullptr;
  }
  return std::make_unique<DibBandReader>(d, file, format);
}

}  // namespace karvelo::decode
