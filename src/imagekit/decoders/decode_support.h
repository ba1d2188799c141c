// Small helpers shared by the decoders: little/big-endian reads, the pixel budget that every
// decoder checks before it allocates, and palette builders.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "imagekit/decoders/decoder.h"
#include "imagekit/dib.h"
#include "imagekit/image.h"

namespace karvelo::decode {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// No source is decoded past 2^28 pixels (16384 × 16384): 768 MiB at 24 bits is already more
// than a map tiler should ever be handed, and the cap keeps a hostile header from asking the
// allocator for gigabytes.
inline constexpr uint64_t kMaxDecodePixels = uint64_t{1} << 28;

// The cap in force: kMaxDecodePixels unless lowered, as fuzz harnesses do to keep each run
// small.
inline std::atomic<uint64_t>& MaxDecodePixels() {
  static std::atomic<uint64_t> cap{kMaxDecodePixels};
  return cap;
}
inline void SetMaxDecodePixels(uint64_t pixels) { MaxDecodePixels() = pixels; }

// Below this many pixels a compressed source is allocated whatever its size: a tiny file may
// legitimately describe a small flat image.
inline constexpr uint64_t kFreePixels = uint64_t{1} << 16;

// A compressed format can describe more pixels than it has bytes, but only up to a ratio
// that its coding allows; `maxPixelsPerByte` is that ratio (0 = no ratio check). True when
// width × height is within the cap and within what `fileBytes` can describe; otherwise sets
// `error` and returns false. Call before Image::Create.
inline bool PixelBudgetOk(uint64_t width, uint64_t height, uint64_t fileBytes,
                          uint64_t maxPixelsPerByte, const char* format, std::string& error) {
  if (width == 0 || height == 0) {
    error = std::string(format) + ": zero width or height";
    return false;
  }
  const uint64_t cap = MaxDecodePixels();
  if (width > cap || height > cap || width * height > cap) {
    error = std::string(format) + ": image too large";
    return false;
  }
  const uint64_t pixels = width * height;
  if (maxPixelsPerByte != 0 && pixels > kFreePixels && pixels / maxPixelsPerByte > fileBytes) {
    error = std::string(format) + ": dimensions exceed what the file can hold";
    return false;
  }
  return true;
}

// Create with the error text of Image carried into `error`.
inline uint8_t* CreateImage(Image& image, uint32_t width, uint32_t height, uint32_t bpp,
                            std::string& error) {
  uint8_t* bits = image.Create(width, height, bpp);
  if (bits == nullptr) error = image.GetLastError();
  return bits;
}

// Palette entry from red, green, blue with the fourth byte 0.
inline RgbQuad Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return RgbQuad{blue, green, red, 0};
}

// A ramp of `levels` grays from black to white (or white to black when `inverted`) into the
// image's palette.
inline void SetGrayPalette(Image& image, uint32_t levels, bool inverted = false) {
  RgbQuad ramp[256];
  if (levels > 256) levels = 256;
  for (uint32_t i = 0; i < levels; ++i) {
    const uint32_t v = levels > 1 ? (i * 255) / (levels - 1) : 0;
    const uint8_t g = static_cast<uint8_t>(inverted ? 255 - v : v);
    ramp[i] = Rgb(g, g, g);
  }
  image.SetPalette(ramp, levels);
}

// Bytes left in `file` from `offset` (0 when offset is past the end).
inline size_t Remaining(ByteView file, size_t offset) {
  return offset < file.size() ? file.size() - offset : 0;
}

}  // namespace karvelo::decode
