// The device-independent bitmap model shared by the image layer and the quantizer: a 40-byte
// information header, a colour table of RgbQuad entries, then the pixel rows, bottom row first,
// each padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace karvelo {

struct RgbQuad {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
  uint8_t reserved = 0;  // the fourth byte: 0 from most decoders, PNG puts tRNS opacity here

  friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};
static_assert(sizeof(RgbQuad) == 4);

// Field for field the 40-byte header of a packed bitmap; little-endian like the hosts we run on.
struct BitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 3780;
  int32_t yPelsPerMeter = 3780;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

inline constexpr int32_t kDefaultPelsPerMeter = 3780;  // 96 dots per inch

// Bytes in one stored row: ((bits × width + 31) / 32) × 4. Computed in 64 bits so that no
// width a header can claim overflows.
constexpr uint64_t EffWidth(uint64_t bitsPerPixel, uint64_t width) {
  return ((bitsPerPixel * width + 31) / 32) * 4;
}

// a × b, or nothing when the product does not fit size_t. Every byte count that comes from a
// file goes through here before anything is allocated.
inline std::optional<size_t> CheckedMul(size_t a, size_t b) {
  size_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

inline std::optional<size_t> CheckedAdd(size_t a, size_t b) {
  size_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

}  // namespace karvelo
