// Writes TIFF files with libtiff for decoder tests, and renders them with libtiff's own RGBA
// interface as a reference.
#pragma once

#include <vector>

#include "support/decoder_test_util.h"

namespace karvelo::testing {

struct TiffDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 8;
  uint16_t samplesPerPixel = 1;
  uint16_t photometric = 1;  // 0 min-is-white, 1 min-is-black, 2 RGB, 3 palette, 5 separated
  uint16_t compression = 1;  // 1 none, 5 LZW, 8 Deflate, 32773 PackBits, 7 JPEG, 4 CCITT G4
  uint16_t predictor = 1;
  uint16_t planar = 1;       // 1 contiguous, 2 separate planes
  uint16_t extraSample = 0;  // 0 none, 1 associated alpha, 2 unassociated alpha
  bool tiled = false;        // 16 × 16 tiles
  uint32_t rowsPerStrip = 4;
  std::vector<uint16_t> colormap;  // red, then green, then blue: 3 × 2^bits values
  Bytes samples;  // top row first; rows of ceil(width × samples × bits / 8) bytes, contiguous
};

Bytes BuildTiff(const TiffDesc& desc);

// libtiff's TIFFReadRGBAImageOriented, top row first.
std::vector<Rgba> TiffRgbaReference(const Bytes& tiff);

// Sets the value of a SHORT or LONG tag with one value in a little-endian file's first IFD.
bool PatchTiffTag(Bytes& tiff, uint16_t tag, uint32_t value);

}  // namespace karvelo::testing
