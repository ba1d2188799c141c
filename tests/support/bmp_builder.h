// Builds BMP files (and bare DIBs for icon tests) from explicit fields, so that tests can
// make every header variant and every kind of damage.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "imagekit/dib.h"
#include "support/decoder_test_util.h"

namespace karvelo::testing {

struct BmpDesc {
  uint32_t headerSize = 40;  // 12 (OS/2 core), 40, 52, 56, 108, 124
  int32_t width = 0;
  int32_t height = 0;  // negative: top-down
  uint16_t bpp = 24;
  uint32_t compression = 0;
  uint32_t clrUsed = 0;
  std::vector<RgbQuad> palette;       // 3-byte entries with the core header
  std::array<uint32_t, 4> masks{};    // red, green, blue, alpha (bit-field compressions)
  Bytes pixels;                       // pixel data exactly as stored
  std::optional<uint32_t> pixelOffset;  // file header's offset, when not the natural one
};

// The information header, masks (when they follow a 40-byte header), palette and pixels.
Bytes BuildDib(const BmpDesc& desc);
// The 14-byte file header followed by BuildDib.
Bytes BuildBmp(const BmpDesc& desc);

// Rows of indices (given top row first) packed at 1, 2, 4 or 8 bits, each padded to 4 bytes,
// in bottom-up order unless topDown.
Bytes PackIndexRows(const std::vector<uint8_t>& indices, uint32_t width, uint32_t height,
                    uint32_t bpp, bool topDown = false);
// Rows of colours (top row first) at 16 or 32 bits through the masks (each channel's top bits),
// or at 24 bits as blue, green, red.
Bytes PackColourRows(const std::vector<Rgba>& colours, uint32_t width, uint32_t height,
                     uint32_t bpp, std::array<uint32_t, 4> masks, bool topDown = false);

}  // namespace karvelo::testing
