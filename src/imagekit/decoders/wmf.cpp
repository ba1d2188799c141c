// Placeholder: this format is not decoded yet.
#include "imagekit/decoders/decoder.h"

namespace karvelo {

const Decoder kWmfDecoder = {
    "wmf", [](ByteView) { return false; },
    [](ByteView, Image&, std::string& error) {
      error = "wmf: not supported";
      return false;
    }};

}  // namespace karvelo
