// Depth changes of Image: raising to 4, 8 or 24 bits and lowering a 24-bit image onto a
// given palette by nearest colour.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "imagekit/image.h"
#include "imagekit/nearest_entry.h"
#include "imagekit/pixel_access.h"

namespace karvelo {

namespace {

// Index of the entry nearest to `colour` among `count` entries: squared distance on blue,
// green and red; entries tried from 0 upwards, so ties go to the lower index; an exact match
// ends the search.
uint8_t SearchNearest(const RgbQuad* palette, uint32_t count, RgbQuad colour) {
  uint32_t best = 0;
  int32_t bestDistance = std::numeric_limits<int32_t>::max();
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t db = int32_t{palette[i].blue} - colour.blue;
    const int32_t dg = int32_t{palette[i].green} - colour.green;
    const int32_t dr = int32_t{palette[i].red} - colour.red;
    const int32_t distance = db * db + dg * dg + dr * dr;
    if (distance == 0) return static_cast<uint8_t>(i);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

// Blue, green and red of a colour as one number, red highest; the fourth byte is left out.
uint32_t Key(RgbQuad c) {
  return (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
}

}  // namespace

uint8_t Image::GetNearestIndex(RgbQuad colour) {
  const RgbQuad* palette = GetPalette();
  if (!palette) return 0;
  if (lastValid_ && colour == lastColour_) return lastIndex_;
  lastIndex_ = SearchNearest(palette, GetNumColors(), colour);
  lastColour_ = colour;
  lastValid_ = true;
  return lastIndex_;
}

// Makes `out` an image of this one's size and resolution at depth `bpp`.
Result<void> Image::CreateSibling(Image& out, uint32_t bpp) const {
  Result<uint8_t*> made = out.Create(GetWidth(), GetHeight(), bpp);
  if (!made) return std::move(made).error();
  const BitmapInfoHeader* header = GetHeader();
  out.SetPixelsPerMeter(header->xPelsPerMeter, header->yPelsPerMeter);
  return Ok();
}

Result<void> Image::IncreaseBpp(uint32_t bpp) {
  if (!dib_) return MakeError(ErrorCode::kRefused, {}, "no image");
  const uint32_t from = BitsPerPixel();
  // Only the depths a bitmap can have; 5, 6 and the like leave the image as it is.
  if ((bpp != 4 && bpp != 8 && bpp != 24) || bpp <= from) {
    return MakeError(ErrorCode::kRefused, {},
                     "cannot raise " + std::to_string(from) + " bits to " + std::to_string(bpp));
  }

  const uint32_t width = GetWidth();
  const uint32_t height = GetHeight();
  Image raised;
  if (Result<void> made = CreateSibling(raised, bpp); !made) return made;
  const RgbQuad* palette = GetPalette();

  if (bpp == 24) {
    for (uint32_t row = 0; row < height; ++row) {
      const uint8_t* in = GetBits(row);
      uint8_t* out = raised.GetBits(row);
      for (uint32_t x = 0; x < width; ++x, out += 3) {
        const RgbQuad& c = palette[ReadIndex(in, x, from)];
        out[0] = c.blue;
        out[1] = c.green;
        out[2] = c.red;
      }
    }
  } else {
    raised.SetPalette(palette, GetNumColors());
    for (uint32_t row = 0; row < height; ++row) {
      const uint8_t* in = GetBits(row);
      uint8_t* out = raised.GetBits(row);
      for (uint32_t x = 0; x < width; ++x) WriteIndex(out, x, bpp, ReadIndex(in, x, from));
    }
  }

  // The alpha plane: an existing one is kept; otherwise, at 24 bits, the palette's fourth
  // bytes become one as soon as any of them is nonzero.
  try {
    if (HasAlpha()) {
      raised.alpha_ = std::move(alpha_);
    } else if (bpp == 24 && std::any_of(palette, palette + GetNumColors(),
                                        [](const RgbQuad& c) { return c.reserved != 0; })) {
      raised.alpha_.resize(static_cast<size_t>(width) * height);
      uint8_t* alpha = raised.alpha_.data();
      for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* in = GetBits(row);
        for (uint32_t x = 0; x < width; ++x) *alpha++ = palette[ReadIndex(in, x, from)].reserved;
      }
    }
  } catch (const std::bad_alloc&) {
    Error error = MakeError(ErrorCode::kSystem, {}, "can't allocate memory");
    error.systemError = ENOMEM;
    return error;
  }
  *this = std::move(raised);
  return Ok();
}

Result<void> Image::DecreaseBpp(uint32_t bpp, const RgbQuad* palette) {
  if (!dib_) return MakeError(ErrorCode::kRefused, {}, "no image");
  if (BitsPerPixel() != 24) {
    return MakeError(ErrorCode::kRefused, {}, "the image must have 24 bits per pixel");
  }
  if (bpp < 1 || bpp > 8 || !palette) {
    return MakeError(ErrorCode::kRefused, {}, "needs a depth of 1 to 8 bits and a palette");
  }
  const uint32_t width = GetWidth();
  const uint32_t height = GetHeight();
  Image lowered;
  if (Result<void> made = CreateSibling(lowered, bpp); !made) return made;
  // 2^bpp entries of the given palette (32 for 5 bits, 64 for 6); the rest of the rounded-up
  // depth's palette stays black, and the search covers all of it.
  lowered.SetPalette(palette, 1u << bpp);
  const uint32_t outBpp = lowered.BitsPerPixel();

  // Runs of one colour are answered from the last-colour cache, the rest by the finder.
  // The cache lives in locals during the loop: stores through the byte pointer `out` could
  // alias the image's members and would make the compiler reload them on every pixel.
  NearestEntryFinder finder(lowered.GetPalette(), lowered.GetNumColors());
  bool lastValid = lowered.lastValid_ && lowered.lastColour_.reserved == 0;
  uint32_t lastKey = lastValid ? Key(lowered.lastColour_) : 0;
  uint8_t lastIndex = lowered.lastIndex_;
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* in = GetBits(row);
    uint8_t* out = lowered.GetBits(row);
    for (uint32_t x = 0; x < width; ++x, in += 3) {
      const uint32_t key = (uint32_t{in[2]} << 16) | (uint32_t{in[1]} << 8) | in[0];
      if (!lastValid || key != lastKey) {
        lastIndex = finder.Find(in[0], in[1], in[2]);
        lastKey = key;
        lastValid = true;
      }
      if (outBpp == 8) {
        out[x] = lastIndex;
      } else {
        WriteIndex(out, x, outBpp, lastIndex);
      }
    }
  }
  lowered.lastValid_ = lastValid;
  lowered.lastColour_ = RgbQuad{static_cast<uint8_t>(lastKey), static_cast<uint8_t>(lastKey >> 8),
                                static_cast<uint8_t>(lastKey >> 16), 0};
  lowered.lastIndex_ = lastIndex;
  lowered.alpha_ = std::move(alpha_);
  *this = std::move(lowered);
  return Ok();
}

}  // namespace karvelo
