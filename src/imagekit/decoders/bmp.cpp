// Placeholder: this format is not decoded yet.
#include "imagekit/decoders/decoder.h"

namespace karvelo {

const Decoder kBmpDecoder = {
    "bmp", [](ByteView) { return false; },
    [](ByteView, Image&, std::string& error) {
      error = "bmp: not supported";
      return false;
    }};

}  // namespace karvelo
