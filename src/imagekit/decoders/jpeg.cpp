// Placeholder: this format is not decoded yet.
#include "imagekit/decoders/decoder.h"

namespace karvelo {

const Decoder kJpegDecoder = {
    "jpeg", [](ByteView) { return false; },
    [](ByteView, Image&, std::string& error) {
      error = "jpeg: not supported";
      return false;
    }};

}  // namespace karvelo
