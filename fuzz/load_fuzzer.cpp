// Recognition by content over every decoder, as Image::Load does it: each decoder whose test
// accepts the bytes tries them in registry order until one decodes.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  karvelo::fuzzing::CapImageSize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const karvelo::ByteView bytes(data, size);
  for (const karvelo::Decoder* decoder : karvelo::DecoderRegistry()) {
    if (!decoder->test(bytes)) continue;
    karvelo::Image image;
    const karvelo::DecodeControl control(nullptr, karvelo::fuzzing::kFuzzMemoryBudget);
    if (decoder->load(bytes, image, control).ok()) {
      karvelo::fuzzing::Touch(image);
      break;
    }
  }
  return 0;
}
