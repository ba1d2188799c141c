// Helpers for decoder tests: temporary files, decoding bytes through Image::Load, and reading
// back a pixel of any depth as colour and alpha.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imagekit/image.h"
#include "support/result_detail.h"

namespace karvelo::testing {

using Bytes = std::vector<uint8_t>;

// Colour of one pixel with its alpha (255 when the image has no alpha plane).
struct Rgba {
  uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rgba& c);

// A scratch folder removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes bytes to a file in the folder and returns its path.
  std::string Write(const std::string& name, const Bytes& bytes) const;

 private:
  std::filesystem::path path_;
};


// Pixel (x, y) with y counted from the top, palette resolved.
Rgba PixelAt(const Image& image, uint32_t x, uint32_t yFromTop);
// Palette index of (x, y) at 1, 4 or 8 bits.
uint8_t IndexAt(const Image& image, uint32_t x, uint32_t yFromTop);

// Every pixel top row first, left to right.
std::vector<Rgba> AllPixels(const Image& image);

// Little-endian appenders for building files in tests.
void Put16(Bytes& out, uint32_t v);
void Put32(Bytes& out, uint32_t v);
void Put16Be(Bytes& out, uint32_t v);
void Put32Be(Bytes& out, uint32_t v);
// The little-endian and big-endian 32-bit numbers at `at`.
uint32_t Le32At(const Bytes& bytes, size_t at);
uint32_t Be32At(const Bytes& bytes, size_t at);

}  // namespace karvelo::testing
