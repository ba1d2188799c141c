// Placeholder: this format is not decoded yet.
#include "imagekit/decoders/decoder.h"

namespace karvelo {

const Decoder kIcoDecoder = {
    "ico", [](ByteView) { return false; },
    [](ByteView, Image&, std::string& error) {
      error = "ico: not supported";
      return false;
    }};

}  // namespace karvelo
