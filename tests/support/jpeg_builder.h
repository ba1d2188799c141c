// Writes JPEG files with libjpeg for decoder tests, and decodes them with libjpeg as the
// reference our decoder must match.
#pragma once

#include "support/decoder_test_util.h"

namespace karvelo::testing {

enum class JpegKind { kGray, kRgb, kCmyk, kYcck };

struct JpegOptions {
  JpegKind kind = JpegKind::kRgb;  // samples: 1, 3 or 4 bytes per pixel (CMYK for the last two)
  int quality = 90;
  bool progressive = false;
  bool arithmetic = false;
  unsigned restartInterval = 0;  // in MCUs; 0 = none
};

// Samples are top row first, tightly packed.
Bytes EncodeJpeg(const Bytes& samples, uint32_t width, uint32_t height, const JpegOptions& options);

// libjpeg's own decode: gray, RGB, or raw CMYK samples, by the file's colour space.
struct JpegReference {
  uint32_t width = 0, height = 0;
  int components = 0;
  bool adobe = false;
  Bytes samples;
};
JpegReference DecodeJpegReference(const Bytes& jpeg);

}  // namespace karvelo::testing
