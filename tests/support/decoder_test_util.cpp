/*
 * Gives decoder tests one view of an image whatever its depth, with rows counted from the top
 * although they are stored bottom row first. AllPixels relies on PixelAt, which resolves palette
 * images through IndexAt. The rest handles scratch files and numbers of fixed byte order.
 */
#include "support/decoder_test_util.h"

#include <fstream>
#include <ostream>
#include <random>

namespace karvelo::testing {

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  // Without the widening to int the channels would print as characters.
  return out << "rgba(" << int{c.red} << "," << int{c.green} << "," << int{c.blue} << ","
             << int{c.alpha} << ")";
}

ScratchDir::ScratchDir() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("karvelo-decoders-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

std::string ScratchDir::Write(const std::string& name, const Bytes& bytes) const {
  const std::string file = (path_ / name).string();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}


uint8_t IndexAt(const Image& image, uint32_t x, uint32_t yFromTop) {
  const uint8_t* row = image.GetBits(image.GetHeight() - 1 - yFromTop);
  switch (image.BitsPerPixel()) {
    // The leftmost pixel is the highest bit: x = 9 reads byte 1 shifted right by 6.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    default: return row[x];
  }
}

Rgba PixelAt(const Image& image, uint32_t x, uint32_t yFromTop) {
  Rgba c;
  const uint32_t stored = image.GetHeight() - 1 - yFromTop;
  if (image.BitsPerPixel() == 24) {
    const uint8_t* p = image.GetBits(stored) + 3 * x;
    c = {p[2], p[1], p[0], 255};
  } else {
    const RgbQuad q = image.GetPalette()[IndexAt(image, x, yFromTop)];
    c = {q.red, q.green, q.blue, 255};
  }
  // The alpha plane is bottom-up too, but its rows have no padding: at width 3, stored row 2 and x
  // = 1 give entry 7. Without a plane, alpha stays 255.
  if (image.HasAlpha()) c.alpha = image.GetAlpha()[size_t{stored} * image.GetWidth() + x];
  return c;
}

std::vector<Rgba> AllPixels(const Image& image) {
  std::vector<Rgba> out;
  for (uint32_t y = 0; y < image.GetHeight(); ++y)
    for (uint32_t x = 0; x < image.GetWidth(); ++x) out.push_back(PixelAt(image, x, y));
  return out;
}

void Put16(Bytes& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put16Be(Bytes& out, uint32_t v) {
  out.push_back((v >> 8) & 0xFF);
  out.push_back(v & 0xFF);
}
void Put32Be(Bytes& out, uint32_t v) {
  Put16Be(out, v >> 16);
  Put16Be(out, v & 0xFFFF);
}

// The caller must make sure that four bytes exist from `at` on; the index is not checked.
uint32_t Le32At(const Bytes& bytes, size_t at) {
  return uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
         (uint32_t{bytes[at + 3]} << 24);
}

uint32_t Be32At(const Bytes& bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
}

}  // namespace karvelo::testing
