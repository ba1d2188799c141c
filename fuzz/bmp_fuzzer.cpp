// BMP decoder on arbitrary bytes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // libFuzzer runs this once, so the cap holds before the first decode.
  karvelo::fuzzing::CapImageSize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes that fail the decoder's test return without a load.
  karvelo::fuzzing::DecodeWith(karvelo::kBmpDecoder, data, size);
  return 0;
}
