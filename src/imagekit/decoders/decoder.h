// One entry of the decoder registry. Each format is the same pair: a cheap content test that
// never allocates, and a loader that builds the image with Image::Create.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace karvelo {

class Image;
class BandReader;
struct BandHeader;

using ByteView = std::span<const uint8_t>;

struct Decoder {
  const char* name;
  // True when the bytes look like this format. Reads only what it needs of `file`.
  bool (*test)(ByteView file);
  // Decodes the whole file into `image`. On failure returns false and sets `error` to a short
  // lower-case cause naming the format ("bmp: truncated pixel data").
  bool (*load)(ByteView file, Image& image, std::string& error);
  // Band-wise decoding (band_reader.h), or nullptr for formats only decoded whole. Reads the
  // header into `header` and returns a reader positioned at the top row. Returns nullptr with
  // an empty `error` when this file's layout is only decoded whole (an interlaced PNG, a
  // progressive JPEG), and nullptr with the cause when the file fails as `load` would.
  std::unique_ptr<BandReader> (*openBands)(ByteView file, BandHeader& header,
                                           std::string& error) = nullptr;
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
