// Placeholder: this format is not decoded yet.
#include "imagekit/decoders/decoder.h"

namespace karvelo {

const Decoder kTgaDecoder = {
    "tga", [](ByteView) { return false; },
    [](ByteView, Image&, std::string& error) {
      error = "tga: not supported";
      return false;
    }};

}  // namespace karvelo
