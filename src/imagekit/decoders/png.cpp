// Placeholder: this format is not decoded yet.
#include "imagekit/decoders/decoder.h"

namespace karvelo {

const Decoder kPngDecoder = {
    "png", [](ByteView) { return false; },
    [](ByteView, Image&, std::string& error) {
      error = "png: not supported";
      return false;
    }};

}  // namespace karvelo
