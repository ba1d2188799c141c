#include "imagekit/decoders/decoder.h"

#include <array>

namespace karvelo {

// The order is the policy: formats with a firm signature come first, TGA (no magic number,
// only a plausible header) after every signed format, then the weakly signed PCX and WBMP, and
// the metafile last.
std::span<const Decoder* const> DecoderRegistry() {
  static constexpr std::array<const Decoder*, 10> kOrder = {
      &kBmpDecoder, &kJpegDecoder, &kIcoDecoder, &kGifDecoder, &kPngDecoder,
      &kTiffDecoder, &kTgaDecoder, &kPcxDecoder, &kWbmpDecoder, &kWmfDecoder};
  return kOrder;
}

}  // namespace karvelo
