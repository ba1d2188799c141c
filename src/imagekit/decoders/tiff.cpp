// Placeholder: this format is not decoded yet.
#include "imagekit/decoders/decoder.h"

namespace karvelo {

const Decoder kTiffDecoder = {
    "tiff", [](ByteView) { return false; },
    [](ByteView, Image&, std::string& error) {
      error = "tiff: not supported";
      return false;
    }};

}  // namespace karvelo
