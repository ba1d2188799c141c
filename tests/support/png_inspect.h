// Reads a PNG file back for tests: the chunk list straight from the bytes, the header,
// palette, background and resolution fields, and the pixels as libpng decodes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace karvelo::testing {

struct PngInspection {
  std::vector<std::string> chunks;  // chunk types in file order, e.g. "IHDR", "PLTE", ...
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
  std::vector<std::array<uint8_t, 3>> plte;  // red, green, blue
  std::vector<uint8_t> bkgd;                 // the chunk's data bytes
  std::vector<uint8_t> phys;                 // the chunk's data bytes
  // Pixels from the top row, left to right: the index for colour type 3, otherwise
  // red | green << 8 | blue << 16 | alpha << 24 (alpha 255 without an alpha channel).
  std::vector<uint32_t> pixels;
  uint32_t At(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Nothing when the file is not a PNG that libpng decodes completely; `error` says why.
std::optional<PngInspection> InspectPng(const std::string& path, std::string* error = nullptr);

// Full path of a program found on PATH, or empty.
std::string FindProgram(const std::string& name);

// Runs `pngcheck -v` on the file: its exit status and output. Nothing when pngcheck is absent.
struct ToolResult {
  int status = -1;
  std::string output;
};
std::optional<ToolResult> RunPngcheck(const std::string& path);

// A PNG file written with libpng from the given rows (already in the file's own sample
// layout, top row first) and extra chunks, for decoder tests.
struct PngSource {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 8;
  int colourType = 0;
  bool interlaced = false;
  std::vector<std::array<uint8_t, 3>> plte;
  std::vector<uint8_t> trnsAlpha;            // palette opacities (colour type 3)
  std::optional<std::array<uint16_t, 3>> trnsColour;  // gray in [0] or red, green, blue
  std::optional<std::array<uint32_t, 2>> physPerMetre;
  std::vector<std::vector<uint8_t>> rows;    // packed, big-endian for 16 bits
};
std::vector<uint8_t> EncodePng(const PngSource& source);

}  // namespace karvelo::testing

#include <gtest/gtest.h>

namespace karvelo::testing {

// pngcheck -v accepts the file and lists exactly `chunks` in that order (IDAT runs may be
// several chunks: "IDAT" in `chunks` stands for one or more). Fails when pngcheck is absent:
// the tests' dependencies include it.
::testing::AssertionResult PngcheckAccepts(const std::string& path,
                                           const std::vector<std::string>& chunks);

// The chunk list with runs of IDAT collapsed into one "IDAT".
std::vector<std::string> CollapseIdat(const std::vector<std::string>& chunks);

}  // namespace karvelo::testing
