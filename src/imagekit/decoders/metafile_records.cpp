#include "imagekit/decoders/metafile_records.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "imagekit/decoders/decode_support.h"

namespace karvelo::metafile {
namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kStandardHeaderSize = 18;

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kEmfHeaderMin = 88;

// The rendered picture is one whole bitmap: at most 2^28 pixels (768 MiB at 24 bits).
constexpr uint64_t kMaxRenderPixels = uint64_t{1} << 28;
// Playback time: what the records may paint, in canvas pixels.
constexpr double kMaxPaintedPixels = double(uint64_t{1} << 32);
constexpr uint32_t kOtherRecordsPerCanvas = 64;
// A canvas of this many pixels is allowed whatever the file's size; past it, each byte of the
// file adds kCanvasPixelsPerByte. A tiny file cannot ask for a huge canvas.
constexpr double kFreeCanvasPixels = double(uint64_t{1} << 22);
constexpr double kCanvasPixelsPerByte = 4096;
// Peak bytes per canvas pixel: the renderer's true-colour canvas, its hand-over copy, and the
// decoded 24-bit picture with its alpha plane.
constexpr double kBytesPerCanvasPixel = 4 + 4 + 3 + 1;

size_t WmfRecordsStart(ByteView file) {
  return (file.size() >= 4 && decode::Le32(file.data()) == kPlaceableKey ? kPlaceableSize : 0) +
         kStandardHeaderSize;
}

// WMF records that fill an area (shapes, regions, bitmaps, floods).
bool WmfFillsArea(uint16_t function) {
  switch (function) {
    case 0x041B:  // rectangle
    case 0x061C:  // round rectangle
    case 0x0418:  // ellipse
    case 0x0324:  // polygon
    case 0x0538:  // polypolygon
    case 0x081A:  // pie
    case 0x0830:  // chord
    case 0x061D:  // pattern blit
    case 0x0922:  // bit blit
    case 0x0940:  // device-independent bit blit
    case 0x0B23:  // stretch blit
    case 0x0B41:  // device-independent stretch blit
    case 0x0F43:  // stretch device-independent bitmap
    case 0x0D33:  // device-independent bitmap to device
    case 0x0419:  // flood fill
    case 0x0548:  // extended flood fill
    case 0x0228:  // fill region
    case 0x012B:  // paint region
    case 0x012A:  // invert region
    case 0x0429:  // frame region
      return true;
    default:
      return false;
  }
}

// EMF records that fill an area.
bool EmfFillsArea(uint32_t type) {
  switch (type) {
    case 3: case 8: case 86: case 91:      // polygons, polypolygons (32- and 16-bit)
    case 42: case 43: case 44:              // ellipse, rectangle, round rectangle
    case 46: case 47: case 53:              // chord, pie, extended flood fill
    case 62: case 63:                       // fill path, stroke and fill path
    case 71: case 72: case 73: case 74:     // fill, frame, invert, paint region
    case 76: case 77: case 78: case 79:     // bit, stretch, mask, parallelogram blit
    case 80: case 81:                       // DIB bits to device, stretch DIB bits
    case 114: case 116: case 118:           // alpha blend, transparent blit, gradient fill
      return true;
    default:
      return false;
  }
}

bool IsEmfFile(ByteView file) {
  return file.size() >= kEmfHeaderMin && decode::Le32(file.data()) == kEmrHeader &&
         decode::Le32(file.data() + 40) == kEmfSignature;
}

}  // namespace

bool IsWmf(const SourceHead& head) {
  const ByteView file = head.bytes;
  size_t at = 0;
  if (file.size() >= 4 && decode::Le32(file.data()) == kPlaceableKey) {
    if (file.size() < kPlaceableSize + kStandardHeaderSize) return false;
    uint16_t sum = 0;
    for (size_t i = 0; i < 10; ++i) sum ^= decode::Le16(file.data() + 2 * i);
    if (sum != decode::Le16(file.data() + 20)) return false;
    const auto left = static_cast<int16_t>(decode::Le16(file.data() + 6));
    const auto top = static_cast<int16_t>(decode::Le16(file.data() + 8));
    const auto right = static_cast<int16_t>(decode::Le16(file.data() + 10));
    const auto bottom = static_cast<int16_t>(decode::Le16(file.data() + 12));
    if (left == right || top == bottom || decode::Le16(file.data() + 14) == 0) return false;
    at = kPlaceableSize;
  }
  if (file.size() < at + kStandardHeaderSize) return false;
  const uint8_t* h = file.data() + at;
  const uint16_t type = decode::Le16(h);
  const uint16_t headerWords = decode::Le16(h + 2);
  const uint16_t version = decode::Le16(h + 4);
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) {
    return false;
  }
  const uint64_t maxRecordWords = decode::Le32(h + 12);
  if (maxRecordWords * 2 > file.size() - at) return false;
  // Records: size in 16-bit words (at least 3), function; the last is the end record.
  size_t pos = at + kStandardHeaderSize;
  while (file.size() - pos >= 6) {
    const uint64_t words = decode::Le32(file.data() + pos);
    const uint16_t function = decode::Le16(file.data() + pos + 4);
    if (words < 3 || words * 2 > file.size() - pos) return false;
    if (function == 0) return true;
    pos += static_cast<size_t>(words * 2);
  }
  return false;
}

bool IsEmf(const SourceHead& head) {
  const ByteView file = head.bytes;
  if (!IsEmfFile(file)) return false;
  // Records: type, size in bytes (at least 8, a multiple of 4); the last is the end record.
  size_t pos = 0;
  while (file.size() - pos >= 8) {
    const uint32_t type = decode::Le32(file.data() + pos);
    const uint32_t size = decode::Le32(file.data() + pos + 4);
    if (size < 8 || size % 4 != 0 || size > file.size() - pos) return false;
    if (pos == 0 && size < kEmfHeaderMin) return false;
    if (type == kEmrEof) return true;
    pos += size;
  }
  return false;
}

namespace {

constexpr uint16_t kWmfSaveDc = 0x001E;
constexpr uint16_t kWmfRestoreDc = 0x0127;
constexpr uint32_t kEmrSaveDc = 33;
constexpr uint32_t kEmrRestoreDc = 34;

// The depth after a restore record: a negative argument goes back that many states, a
// positive one to the state of that number (the first saved is 1). Out of range: unchanged.
uint64_t Restored(uint64_t depth, int64_t argument) {
  if (argument < 0) return uint64_t(-argument) <= depth ? depth - uint64_t(-argument) : depth;
  return argument > 0 && uint64_t(argument) <= depth ? uint64_t(argument) - 1 : depth;
}

}  // namespace

uint64_t SavedStateDepth(ByteView file) {
  uint64_t depth = 0, deepest = 0;
  const auto step = [&](bool save, bool restore, int64_t argument) {
    if (save) deepest = std::max(deepest, ++depth);
    if (restore) depth = Restored(depth, argument);
  };
  if (IsEmfFile(file)) {
    for (size_t pos = 0; file.size() - pos >= 8;) {
      const uint32_t type = decode::Le32(file.data() + pos);
      const uint32_t size = decode::Le32(file.data() + pos + 4);
      if (type == kEmrEof || size < 8) break;
      const bool hasArgument = size >= 12 && file.size() - pos >= 12;
      step(type == kEmrSaveDc, type == kEmrRestoreDc && hasArgument,
           hasArgument ? static_cast<int32_t>(decode::Le32(file.data() + pos + 8)) : 0);
      pos += std::min<size_t>(size, file.size() - pos);
    }
    return deepest;
  }
  for (size_t pos = WmfRecordsStart(file); file.size() - pos >= 6;) {
    const uint64_t words = decode::Le32(file.data() + pos);
    const uint16_t function = decode::Le16(file.data() + pos + 4);
    if (function == 0 || words < 3) break;
    const bool hasArgument = words >= 4 && file.size() - pos >= 8;
    step(function == kWmfSaveDc, function == kWmfRestoreDc && hasArgument,
         hasArgument ? static_cast<int16_t>(decode::Le16(file.data() + pos + 6)) : 0);
    pos += static_cast<size_t>(std::min<uint64_t>(words * 2, file.size() - pos));
  }
  return deepest;
}

bool SavedStatesWithinBound(ByteView file, std::string& error) {
  const uint64_t depth = SavedStateDepth(file);
  if (depth <= kMaxSavedStates) return true;
  error = std::to_string(depth) + " drawing states saved one inside another; at most " +
          std::to_string(kMaxSavedStates) + " are drawn";
  return false;
}

double PaintWeight(ByteView file) {
  uint64_t fills = 0, others = 0;
  if (IsEmfFile(file)) {
    for (size_t pos = 0; file.size() - pos >= 8;) {
      const uint32_t type = decode::Le32(file.data() + pos);
      const uint32_t size = decode::Le32(file.data() + pos + 4);
      if (type == kEmrEof || size < 8) break;
      (EmfFillsArea(type) ? fills : others) += 1;
      pos += std::min<size_t>(size, file.size() - pos);
    }
  } else {
    for (size_t pos = WmfRecordsStart(file); file.size() - pos >= 6;) {
      const uint64_t words = decode::Le32(file.data() + pos);
      const uint16_t function = decode::Le16(file.data() + pos + 4);
      if (function == 0 || words < 3) break;
      (WmfFillsArea(function) ? fills : others) += 1;
      pos += static_cast<size_t>(std::min<uint64_t>(words * 2, file.size() - pos));
    }
  }
  return static_cast<double>(fills) + static_cast<double>(others) / kOtherRecordsPerCanvas;
}

double CanvasCap(ByteView file, double weight, const DecodeControl& control) {
  return std::min(
      {static_cast<double>(std::min(decode::MaxDecodePixels().load(), kMaxRenderPixels)),
       kFreeCanvasPixels + kCanvasPixelsPerByte * static_cast<double>(file.size()),
       static_cast<double>(control.MemoryBudget()) / kBytesPerCanvasPixel,
       kMaxPaintedPixels / weight});
}

bool FitCanvas(ByteView file, const DecodeControl& control, uint32_t& width, uint32_t& height,
               std::string& error) {
  // Vector pictures scale: fit the longest side, the pixel cap, a canvas in proportion to the
  // file, the memory budget and the painting bound instead of refusing.
  double scale = std::min(1.0, static_cast<double>(kMaxSide) / std::max(width, height));
  const double weight = std::max(1.0, PaintWeight(file));
  const double cap = CanvasCap(file, weight, control);
  const double pixels = static_cast<double>(width) * height * scale * scale;
  if (pixels > cap) {
    if (cap < std::min(kMinCanvasPixels, pixels)) {
      error = std::to_string(static_cast<uint64_t>(weight)) +
              " canvases' worth of painting records; too many to draw even a picture of 256 x "
              "256 pixels";
      return false;
    }
    scale *= std::sqrt(cap / pixels);
  }
  width = std::max(1u, static_cast<unsigned int>(width * scale));
  height = std::max(1u, static_cast<unsigned int>(height * scale));
  return true;
}

}  // namespace karvelo::metafile
