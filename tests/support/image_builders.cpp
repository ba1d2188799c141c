/*
 * Builds small bitmaps from callbacks and reads or writes single pixels by top-left coordinates.
 * Each accessor turns y into a stored row through StoredRow and then finds the bits or bytes of x,
 * so the makers and the tests share one view of the layout. The makers create the bitmap first and
 * then fill it pixel by pixel; ReferenceNearest works on a bare palette.
 */
#include "support/image_builders.h"
#include "support/result_detail.h"

#include <limits>
#include <stdexcept>

namespace karvelo::testing {

namespace {
// With height 4, y = 0 is stored row 3. y must be below the height, or the subtraction wraps.
uint32_t StoredRow(const Image& image, uint32_t y) { return image.GetHeight() - 1 - y; }
}  // namespace

void SetIndexAt(Image& image, uint32_t x, uint32_t y, uint8_t index) {
  uint8_t* row = image.GetBits(StoredRow(image, y));
  switch (image.BitsPerPixel()) {
    case 1:
      // The leftmost pixel is the top bit: x = 10 clears 0x20 in byte 1 and shifts the new bit
      // left by 5. The other seven pixels stay.
      row[x / 8] = static_cast<uint8_t>((row[x / 8] & ~(0x80 >> x % 8)) | ((index & 1) << (7 - x % 8)));
      break;
    case 4:
      // An even x lies in the high nibble, an odd one in the low nibble.
      if (x % 2) {
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | (index & 0x0F));
      } else {
        row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | (index << 4));
      }
      break;
    default:
      row[x] = index;
  }
}

RgbQuad ColourAt(const Image& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.GetBits(StoredRow(image, y)) + 3 * x;
  return {p[0], p[1], p[2], 0};
}

void SetColourAt(Image& image, uint32_t x, uint32_t y, RgbQuad colour) {
  uint8_t* p = image.GetBits(StoredRow(image, y)) + 3 * x;
  p[0] = colour.blue;
  p[1] = colour.green;
  p[2] = colour.red;
}

uint8_t AlphaAt(const Image& image, uint32_t x, uint32_t y) {
  // The alpha plane has one byte per pixel and no row padding, so the row offset uses the width
  // alone. The image must have alpha.
  return image.GetAlpha()[static_cast<size_t>(StoredRow(image, y)) * image.GetWidth() + x];
}

Image MakePaletteImage(uint32_t w, uint32_t h, uint32_t bpp,
                       const std::function<uint8_t(uint32_t, uint32_t)>& index,
                       const std::function<RgbQuad(uint32_t)>& palette) {
  Image image;
  if (Result<uint8_t*> made = image.Create(w, h, bpp); !made) {
    throw std::runtime_error(made.error().detail);
  }
  for (uint32_t i = 0; i < image.GetNumColors(); ++i) image.GetPalette()[i] = palette(i);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) SetIndexAt(image, x, y, index(x, y));
  }
  return image;
}

Image MakeRgbImage(uint32_t w, uint32_t h,
                   const std::function<RgbQuad(uint32_t, uint32_t)>& colour) {
  Image image;
  // A failed Create throws, so a test never goes on with an unfilled image.
  if (Result<uint8_t*> made = image.Create(w, h, 24); !made) {
    throw std::runtime_error(made.error().detail);
  }
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) SetColourAt(image, x, y, colour(x, y));
  }
  return image;
}

uint32_t ReferenceNearest(const RgbQuad* palette, uint32_t count, RgbQuad c) {
  uint32_t best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (uint32_t i = 0; i < count; ++i) {
    const int db = palette[i].blue - c.blue;
    const int dg = palette[i].green - c.green;
    const int dr = palette[i].red - c.red;
    const int distance = db * db + dg * dg + dr * dr;
    if (distance == 0) return i;
    // Strictly less keeps the lower index on a tie: for greys 10 and 20 and a wanted 15 both
    // distances are 75, and entry 0 wins. A count of 0 also returns 0.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

}  // namespace karvelo::testing
