// Placeholder: this format is not decoded yet.
#include "imagekit/decoders/decoder.h"

namespace karvelo {

const Decoder kWbmpDecoder = {
    "wbmp", [](ByteView) { return false; },
    [](ByteView, Image&, std::string& error) {
      error = "wbmp: not supported";
      return false;
    }};

}  // namespace karvelo
