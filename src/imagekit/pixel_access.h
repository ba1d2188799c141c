// Reading and writing one palette index in a packed row of 1, 4 or 8 bits per pixel; the
// leftmost pixel sits in the high bits of a byte.
#pragma once

#include <cstdint>

namespace karvelo {

inline uint8_t ReadIndex(const uint8_t* row, uint32_t x, uint32_t bpp) {
  switch (bpp) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default:
      return row[x];
  }
}

inline void WriteIndex(uint8_t* row, uint32_t x, uint32_t bpp, uint8_t index) {
  switch (bpp) {
    case 1: {
      const uint8_t mask = static_cast<uint8_t>(0x80u >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>((index & 1) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
      break;
    }
    case 4:
      if (x & 1) {
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
      } else {
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (index << 4));
      }
      break;
    default:
      row[x] = index;
  }
}

}  // namespace karvelo
