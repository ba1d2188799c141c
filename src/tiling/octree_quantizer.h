// Octree colour quantizer: builds a palette of at most the asked number of colours from every
// pixel it has been fed, cumulatively over many bitmaps.
#pragma once

#include <cstdint>

#include "imagekit/dib.h"

namespace karvelo {

class OctreeQuantizer {
 public:
  // maxColors below 16 keeps up to 16 leaves and merges them when the palette is read.
  // colorBits of 8 or more (or negative) means 8.
  OctreeQuantizer(uint32_t maxColors, int32_t colorBits);
  virtual ~OctreeQuantizer();
  OctreeQuantizer(const OctreeQuantizer&) = delete;
  OctreeQuantizer& operator=(const OctreeQuantizer&) = delete;

  // Adds every pixel of a packed bitmap (header, colour table, rows). 1 for 1/4/8/24 bits per
  // pixel, 0 (nothing added) for other depths.
  int ProcessImage(const uint8_t* dib);
  // Writes the current palette into `palette` (room for the asked number of colours).
  void GetColorTable(RgbQuad* palette) const;
  uint32_t GetColorCount() const;
};

}  // namespace karvelo
