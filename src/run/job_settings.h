// The record of the dialog's nine stored choices, as the settings store reads and writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace karvelo {

// Limits of the text fields (characters, without terminator).
inline constexpr size_t kMaxPathChars = 259;
inline constexpr size_t kMaxMidletNameChars = 255;

struct JobSettings {
  std::string SrcPath;
  std::string OutPath;
  std::string CalibrPath;
  int32_t TileHeight = 400;
  int32_t TileWidth = 300;
  int32_t TileColorDepth = 8;
  int32_t MapsInJAR = 0;
  std::string JARPath;
  std::string MidletName;
};

}  // namespace karvelo
