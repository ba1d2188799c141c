// PNG row filtering with the choice a default-configured libpng writer makes, so that our
// tiles carry the same filter byte and filtered bytes on every row as libpng's would.
//
//   palette images, bit depths below 8    every row unfiltered (filter 0)
//   otherwise                             per row, the filter with the smallest sum of the
//                                         filtered bytes read as signed (|v| for v < 128,
//                                         256 - v above); ties go to the earlier filter in the
//                                         order none, sub, up, average, Paeth
//   one row high                          only none and sub are tried
//   one pixel wide                        only none and up are tried
// The row above the first row counts as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace karvelo {

class PngRowFilter {
 public:
  // rowBytes: bytes of one unfiltered row; pixelBytes: bytes per pixel (rounded up to 1).
  // `adaptive` is false for palette images and bit depths below 8.
  PngRowFilter(size_t rowBytes, uint32_t pixelBytes, uint32_t width, uint32_t height,
               bool adaptive);
  PngRowFilter() = default;  // for Configure
  // Sets the filter up for another image, keeping the buffers it has.
  void Configure(size_t rowBytes, uint32_t pixelBytes, uint32_t width, uint32_t height,
                 bool adaptive);

  // Writes the filter byte and the filtered row (rowBytes + 1 bytes) to `out`. `previous` is
  // the unfiltered row above, or nullptr for the first row.
  void Filter(const uint8_t* row, const uint8_t* previous, uint8_t* out);

 private:
  size_t rowBytes_ = 0;
  uint32_t pixelBytes_ = 1;
  bool trySub_ = false;
  bool tryUp_ = false;
  bool tryAverage_ = false;
  bool tryPaeth_ = false;
  std::vector<uint8_t> zeros_;    // the row above the first
  std::vector<uint8_t> scratch_;  // one candidate row per filter
};

}  // namespace karvelo
