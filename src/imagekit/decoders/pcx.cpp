// Placeholder: this format is not decoded yet.
#include "imagekit/decoders/decoder.h"

namespace karvelo {

const Decoder kPcxDecoder = {
    "pcx", [](ByteView) { return false; },
    [](ByteView, Image&, std::string& error) {
      error = "pcx: not supported";
      return false;
    }};

}  // namespace karvelo
