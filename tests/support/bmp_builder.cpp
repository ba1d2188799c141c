/*
 * Turns a description of a bitmap into bytes, writing the fields as given and checking none of
 * them, so contradictory headers come out as readily as valid ones. Pixels go through a packer
 * first, whose result the caller stores in the description. BuildBmp then wraps the output of
 * BuildDib.
 */
#include "support/bmp_builder.h"

#include <bit>

namespace karvelo::testing {

Bytes BuildDib(const BmpDesc& desc) {
  Bytes out;
  Put32(out, desc.headerSize);
  // The 12-byte header has 16-bit sizes and no compression or colour count, so those fields of the
  // description are dropped.
  if (desc.headerSize == 12) {
    Put16(out, static_cast<uint32_t>(desc.width));
    Put16(out, static_cast<uint32_t>(desc.height));
    Put16(out, 1);
    Put16(out, desc.bpp);
  } else {
    Put32(out, static_cast<uint32_t>(desc.width));
    Put32(out, static_cast<uint32_t>(desc.height));
    Put16(out, 1);
    Put16(out, desc.bpp);
    Put32(out, desc.compression);
    Put32(out, static_cast<uint32_t>(desc.pixels.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, desc.clrUsed);
    Put32(out, 0);
    if (desc.headerSize >= 52) {
      for (int i = 0; i < 3; ++i) Put32(out, desc.masks[i]);
      if (desc.headerSize >= 56) Put32(out, desc.masks[3]);
    }
    while (out.size() < desc.headerSize) out.push_back(0);
    // Only a 40-byte header has its masks after it; longer ones already hold them, and writing
    // them twice would shift the palette.
    if (desc.headerSize == 40 && (desc.compression == 3 || desc.compression == 6)) {
      for (int i = 0; i < (desc.compression == 6 ? 4 : 3); ++i) Put32(out, desc.masks[i]);
    }
  }
  for (const RgbQuad& q : desc.palette) {
    out.push_back(q.blue);
    out.push_back(q.green);
    out.push_back(q.red);
    if (desc.headerSize != 12) out.push_back(q.reserved);
  }
  out.insert(out.end(), desc.pixels.begin(), desc.pixels.end());
  return out;
}

Bytes BuildBmp(const BmpDesc& desc) {
  const Bytes dib = BuildDib(desc);
  // Everything before the pixels: 14 + 40 = 54 for a 40-byte header without masks or palette.
  const uint32_t natural = static_cast<uint32_t>(14 + dib.size() - desc.pixels.size());
  Bytes out = {'B', 'M'};
  Put32(out, static_cast<uint32_t>(14 + dib.size()));
  Put32(out, 0);
  Put32(out, desc.pixelOffset.value_or(natural));
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

Bytes PackIndexRows(const std::vector<uint8_t>& indices, uint32_t width, uint32_t height,
                    uint32_t bpp, bool topDown) {
  const size_t stride = EffWidth(bpp, width);
  Bytes out(stride * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = out.data() + (topDown ? y : height - 1 - y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t bit = x * bpp;
      // The leftmost pixel takes the high bits: at 4 bits, x = 0 shifts by 4 and x = 1 by 0. An
      // index must fit in bpp bits, or it spills into its neighbour.
      row[bit / 8] |= static_cast<uint8_t>(indices[y * width + x] << (8 - bpp - bit % 8));
    }
  }
  return out;
}

Bytes PackColourRows(const std::vector<Rgba>& colours, uint32_t width, uint32_t height,
                     uint32_t bpp, std::array<uint32_t, 4> masks, bool topDown) {
  const size_t stride = EffWidth(bpp, width);
  Bytes out(stride * height, 0);
  // Scales a channel to the width of its mask, which must be one unbroken run of bits. With 0xF800
  // the width is 5 and the shift 11, so 255 becomes 31 and lands as 0xF800.
  auto place = [](uint8_t v, uint32_t mask) -> uint32_t {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int width = std::popcount(mask);
    const uint32_t value = width >= 8 ? uint32_t{v} << (width - 8) : v >> (8 - width);
    return (value << shift) & mask;
  };
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = out.data() + (topDown ? y : height - 1 - y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const Rgba& c = colours[y * width + x];
      if (bpp == 24) {
        row[3 * x] = c.blue;
        row[3 * x + 1] = c.green;
        row[3 * x + 2] = c.red;
        continue;
      }
      const uint32_t v = place(c.red, masks[0]) | place(c.green, masks[1]) |
                         place(c.blue, masks[2]) | place(c.alpha, masks[3]);
      // Low byte first, whatever the byte order of the host.
      for (uint32_t b = 0; b < bpp / 8; ++b) row[x * bpp / 8 + b] = (v >> (8 * b)) & 0xFF;
    }
  }
  return out;
}

}  // namespace karvelo::testing
