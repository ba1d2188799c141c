/*
 * Makes PNG files from a position-dependent pattern, decodes PNGs to RGB with libpng's simplified
 * API, and reads back text lists and folder contents. Readers report failure through `ok` or an
 * empty list and do not throw for a file or folder that cannot be opened.
 */
#include "support/map_fixture.h"

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace karvelo::testing {

// Sums wrap at 256: for (100, 20) red is 720 - 512 = 208, green 100 + 3 = 103, and blue 12 ^ 5 =
// 9.
FixtureRgb FixturePixel(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 5 + (x >> 5)),
          static_cast<uint8_t>((x >> 3) ^ (y >> 2))};
}

bool WriteFixturePng(const std::string& path, uint32_t width, uint32_t height) {
  std::vector<FixtureRgb> pixels(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) pixels[size_t{y} * width + x] = FixturePixel(x, y);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  // The pixels go out as packed 3-byte RGB; a row stride of 0 tells libpng that rows have no
  // padding.
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

DecodedPng ReadPngRgb(const std::string& path) {
  DecodedPng result;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
  // Replaces the format that begin_read took from the file, so the finish step converts to 8-bit
  // RGB.
  image.format = PNG_FORMAT_RGB;
  result.width = image.width;
  result.height = image.height;
  result.pixels.resize(size_t{image.width} * image.height);
  // Transparent pixels are blended onto black, since the output has no alpha.
  png_color background{0, 0, 0};
  result.ok = png_image_finish_read(&image, &background, result.pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return result;
}

ListLines ReadCrLfLines(const std::string& path) {
  // Binary mode keeps the CR bytes, which text mode on Windows would drop.
  ListLines result;
  std::ifstream in(path, std::ios::binary);
  if (!in) return result;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    // Lines found before an unfinished one are still returned, with `ok` false. An empty file is
    // ok with no lines.
    if (end == std::string::npos) return result;
    result.lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  result.ok = true;
  return result;
}

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace karvelo::testing
