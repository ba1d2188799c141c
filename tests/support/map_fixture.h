// Map-like source images for run tests, written and read back with libpng directly (not with
// our own writer), and small helpers to look at what a run left on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace karvelo::testing {

// The colour of pixel (x, y) of a fixture map: a different colour for nearly every position, so
// a tile cut from the wrong place shows.
struct FixtureRgb {
  uint8_t r, g, b;
  friend bool operator==(const FixtureRgb&, const FixtureRgb&) = default;
};
FixtureRgb FixturePixel(uint32_t x, uint32_t y);

// Writes a width × height 24-bit RGB PNG of FixturePixel. False when it cannot be written.
bool WriteFixturePng(const std::string& path, uint32_t width, uint32_t height);

struct DecodedPng {
  bool ok = false;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<FixtureRgb> pixels;  // rows from the top
  FixtureRgb At(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};
// Reads any PNG with libpng, as 8-bit RGB.
DecodedPng ReadPngRgb(const std::string& path);

// The lines of a CR LF text file, without their line ends; `ok` false when a line lacks its CR
// LF or the file cannot be read.
struct ListLines {
  bool ok = false;
  std::vector<std::string> lines;
};
ListLines ReadCrLfLines(const std::string& path);

// The names of the regular files in a folder, sorted.
std::vector<std::string> FileNamesIn(const std::string& folder);

}  // namespace karvelo::testing
