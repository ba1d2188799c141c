// Shared by the decoder harnesses: a small pixel cap, and a decode that reads back every
// byte the image claims to have, so that a wrong size shows up under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imagekit/decoders/decode_support.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"

namespace karvelo::fuzzing {

// A pixel cap far past the memory budget below, so that inputs reach the size checks (file
// ratio, strip and tile sizes, the budget) rather than stop at the cap.
inline void CapImageSize() { decode::SetMaxDecodePixels(uint64_t{1} << 34); }

// The budget of a decode under the harness: well within -malloc_limit_mb, and small enough
// that an input decodes quickly.
inline constexpr uint64_t kFuzzMemoryBudget = uint64_t{64} << 20;

inline void Touch(const Image& image) {
  uint8_t sum = 0;
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetBits(y);
    for (uint32_t i = 0; i < image.RowBytes(); ++i) sum ^= row[i];
  }
  if (const RgbQuad* palette = image.GetPalette()) {
    for (uint32_t i = 0; i < image.GetNumColors(); ++i) sum ^= palette[i].red;
  }
  if (const uint8_t* alpha = image.GetAlpha()) {
    const size_t pixels = size_t{image.GetWidth()} * image.GetHeight();
    for (size_t i = 0; i < pixels; ++i) sum ^= alpha[i];
  }
  volatile uint8_t sink = sum;
  (void)sink;
}

inline void DecodeWith(const Decoder& decoder, const uint8_t* data, size_t size) {
  const ByteView bytes(data, size);
  if (!decoder.test(bytes)) return;
  Image image;
  const Result<void> loaded = decoder.load(bytes, image, DecodeControl(nullptr, kFuzzMemoryBudget));
  if (loaded) {
    if (!image.IsValid()) __builtin_trap();
    Touch(image);
  } else if (loaded.error().detail.empty() || loaded.error().code == ErrorCode::kStopped) {
    __builtin_trap();  // every failure names its cause, and nothing asked for a stop
  }
}

}  // namespace karvelo::fuzzing
