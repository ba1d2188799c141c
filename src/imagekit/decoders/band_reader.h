// The decoders' side of band-wise decoding: a reader that turns the next rows of a source,
// top to bottom, into a band bitmap. Every row it produces is byte for byte the row that the
// decoder's whole-image load produces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fsutil/error.h"
#include "imagekit/dib.h"
#include "imagekit/georeference.h"

namespace karvelo {

class Image;

// What is known once the header is read.
struct BandHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;              // 1, 4, 8 or 24
  std::vector<RgbQuad> palette;  // every entry of the bitmap's palette (2, 16, 256), or none
  bool alpha = false;            // bands carry an alpha plane
  std::optional<GeoReference> georeference;  // what the file says of where it lies
};

class BandReader {
 public:
  virtual ~BandReader() = default;
  // Decodes source rows firstRow .. firstRow + band.GetHeight() - 1 (counted from the top)
  // into `band`, which has the header's width and depth, zeroed rows, and an alpha plane when
  // the header says so. Rows come in order: firstRow is where the previous band ended. On
  // damage fails as the decoder's load would (decoder.h), with the first row not decoded in
  // `failedRow`.
  virtual Result<void> ReadRows(uint32_t firstRow, Image& band, uint32_t& failedRow) = 0;
};

}  // namespace karvelo
