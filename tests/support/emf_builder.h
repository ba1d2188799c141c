// Enhanced metafiles built record by record, for the decoders of systems that draw them.
#pragma once

#include <cstdint>
#include <vector>

#include "support/raster_builders.h"

namespace karvelo::testing {

// One record: type, then its 32-bit parameters (the size is filled in).
Bytes EmfRecord(uint32_t type, const std::vector<uint32_t>& params);

// A whole EMF of `records` whose frame is `width` × `height` pixels at 96 dots per inch: the
// header names a reference device of 96 dots per inch, so logical units are those pixels.
Bytes BuildEmf(const std::vector<Bytes>& records, uint32_t width, uint32_t height);

// Left half red, right half blue, no outline, on a 240 × 120 picture.
Bytes TwoHalvesEmf();

}  // namespace karvelo::testing
