// Source files of every format that decodes band-wise, in each layout that matters to it
// (row order, strips and tiles, RLE, 1/4/8/24 bits), plus a few that are decoded whole, for
// tests that compare band-wise decoding with whole-image decoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/decoder_test_util.h"

namespace karvelo::testing {

struct BandFixture {
  std::string name;  // also a file name: "bmp-rle8-bottom-up.bmp"
  Bytes bytes;
  bool streams = true;  // decoded band by band (false: decoded whole)
};

// Sizes are odd so that no tile or band size divides them evenly by chance.
std::vector<BandFixture> BandFixtures(uint32_t width = 37, uint32_t height = 29);

// A baseline JPEG cut short in its entropy data, about `keep` of the way through.
Bytes TruncatedJpeg(uint32_t width, uint32_t height, double keep);
// A non-interlaced PNG split into many IDAT chunks, with one near the middle damaged.
Bytes PngWithBrokenIdat(uint32_t width, uint32_t height);

}  // namespace karvelo::testing
