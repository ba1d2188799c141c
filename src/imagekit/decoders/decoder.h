// One entry of the decoder registry. Each format is the same pair: a cheap content test that
// never allocates, and a loader that builds the image with Image::Create.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace karvelo {

class Image;

using ByteView = std::span<const uint8_t>;

struct Decoder {
  const char* name;
  // True when the bytes look like this format. Reads only what it needs of `file`.
  bool (*test)(ByteView file);
  // Decodes the whole file into `image`. On failure returns false and sets `error` to a short
  // lower-case cause naming the format ("bmp: truncated pixel data").
  bool (*load)(ByteView file, Image& image, std::string& error);
};

// The decoders in the order Load tries them.
std::span<const Decoder* const> DecoderRegistry();

extern const Decoder kBmpDecoder;
extern const Decoder kJpegDecoder;
extern const Decoder kIcoDecoder;
extern const Decoder kGifDecoder;
extern const Decoder kPngDecoder;
extern const Decoder kTiffDecoder;
extern const Decoder kTgaDecoder;
extern const Decoder kPcxDecoder;
extern const Decoder kWbmpDecoder;
extern const Decoder kWmfDecoder;

}  // namespace karvelo
