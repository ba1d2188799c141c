// What writing a PNG tile needs besides the image: a libdeflate compressor and the buffers for
// the filtered rows and the compressed stream. A compressor at our level is a large block
// whose set-up costs about as much as compressing a small tile, and fresh buffers cost a page
// fault per page; one PngEncoder per thread, handed to every Save, pays for them once.
// Not for two threads at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imagekit/png_filter.h"

struct libdeflate_compressor;

namespace karvelo {

class PngEncoder {
 public:
  PngEncoder();
  ~PngEncoder();
  PngEncoder(const PngEncoder&) = delete;
  PngEncoder& operator=(const PngEncoder&) = delete;

 private:
  friend struct PngEncoderAccess;  // png_writer.cpp
  struct CompressorFree {
    void operator()(libdeflate_compressor* c) const;
  };
  // Made on first use; null until then, or when it could not be made.
  libdeflate_compressor* Compressor();

  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor_;
  PngRowFilter filter_;
  // Grown as needed, never shrunk: every byte is written before it is read.
  std::vector<uint8_t> rows_;      // two unfiltered rows, alternating as current and previous
  std::vector<uint8_t> filtered_;  // the rows as the file holds them, a filter byte before each
  std::vector<uint8_t> stream_;    // the zlib stream
};

}  // namespace karvelo
