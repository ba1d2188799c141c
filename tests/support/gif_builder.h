// Writes GIF files with giflib for decoder tests.
#pragma once

#include <array>
#include <vector>

#include "support/decoder_test_util.h"

namespace karvelo::testing {

using GifColour = std::array<uint8_t, 3>;  // red, green, blue

struct GifFrame {
  uint32_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<GifColour> localPalette;  // size a power of two, or empty
  int transparent = -1;                 // graphic control extension before the frame
  Bytes indices;                        // top row first
};

struct GifDesc {
  uint32_t screenWidth = 0, screenHeight = 0;
  std::vector<GifColour> globalPalette;  // size a power of two, or empty
  std::vector<GifFrame> frames;
};

Bytes BuildGif(const GifDesc& desc);

// Where the first frame's image data lies in a GIF: from its first data block (after the code
// size byte) to just past its block terminator.
struct GifImageData {
  size_t from = 0;
  size_t end = 0;
};
GifImageData FirstImageData(const Bytes& gif);

// `gif` (one frame) with its code stream cut to `keep` of its bytes, the data blocks, their
// terminator and the trailer whole: the frame's data stops early, nothing else is missing.
Bytes WithImageDataCut(const Bytes& gif, double keep);

}  // namespace karvelo::testing
