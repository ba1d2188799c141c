// Small images built in code for tests, addressed by (x, y) from the top-left like a viewer
// sees them (the bitmap stores rows bottom first).
#pragma once

#include <cstdint>
#include <functional>

#include "imagekit/image.h"
#include "support/decoder_test_util.h"

namespace karvelo::testing {

// IndexAt(image, x, y) for palette images comes from decoder_test_util.h.
void SetIndexAt(Image& image, uint32_t x, uint32_t y, uint8_t index);
// Blue, green, red of pixel (x, y) of a 24-bit image, as an RgbQuad with fourth byte 0.
RgbQuad ColourAt(const Image& image, uint32_t x, uint32_t y);
void SetColourAt(Image& image, uint32_t x, uint32_t y, RgbQuad colour);
// Alpha of pixel (x, y) from the alpha plane.
uint8_t AlphaAt(const Image& image, uint32_t x, uint32_t y);

// A palette image whose pixel (x, y) holds index(x, y) and whose palette entry i is
// palette(i) for every entry of the depth.
Image MakePaletteImage(uint32_t w, uint32_t h, uint32_t bpp,
                       const std::function<uint8_t(uint32_t, uint32_t)>& index,
                       const std::function<RgbQuad(uint32_t)>& palette);
Image MakeRgbImage(uint32_t w, uint32_t h,
                   const std::function<RgbQuad(uint32_t, uint32_t)>& colour);

// The nearest-entry search done the slow, ordered way: from entry 0 up, squared distance on
// blue, green and red, distance 0 ends it, the first smallest wins.
uint32_t ReferenceNearest(const RgbQuad* palette, uint32_t count, RgbQuad c);

// Red | green << 8 | blue << 16 | alpha << 24, the form png_inspect gives pixels in.
inline uint32_t PackRgba(RgbQuad c, uint8_t alpha = 255) {
  return c.red | (uint32_t{c.green} << 8) | (uint32_t{c.blue} << 16) | (uint32_t{alpha} << 24);
}

}  // namespace karvelo::testing
