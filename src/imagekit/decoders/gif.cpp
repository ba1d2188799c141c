// Placeholder: this format is not decoded yet.
#include "imagekit/decoders/decoder.h"

namespace karvelo {

const Decoder kGifDecoder = {
    "gif", [](ByteView) { return false; },
    [](ByteView, Image&, std::string& error) {
      error = "gif: not supported";
      return false;
    }};

}  // namespace karvelo
