// What a user may choose for the tiles: their size and their colour depth. The run, the
// command line and the dialog all take these rules from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace karvelo {

// Depth choice 0 keeps the source's depth; the others are bits per pixel.
inline constexpr int32_t kDepthOriginal = 0;

struct DepthChoice {
  int32_t value;          // the record's TileColorDepth
  std::string_view item;  // the dialog's list text
  std::string_view name;  // the command line's word
  // Colours the run's quantizer is asked for: 256 when the source's depth is kept (the
  // quantizer is then never fed), otherwise 2^bits. 5 and 6 bits make 8-bit tiles whose
  // palette holds the quantizer's first 32 or 64 entries.
  uint32_t quantizerColours;
};

// In the dialog's order.
inline constexpr std::array<DepthChoice, 6> kDepthChoices = {{
    {kDepthOriginal, "Original", "original", 256},
    {4, "4", "4", 16},
    {5, "5", "5", 32},
    {6, "6", "6", 64},
    {8, "8", "8", 256},
    {24, "24", "24", 16777216},
}};

// The choice with that value, or null for a value no list offers (a stored 16, say).
const DepthChoice* FindDepthChoice(int32_t value);
// The choice the command line calls `name` ("original", "4", ...), or null.
const DepthChoice* FindDepthChoiceByName(std::string_view name);
// The command line's words joined for help and messages: "original, 4, 5, 6, 8 or 24" by
// default, "original|4|5|6|8|24" with "|" for both separators.
std::string DepthChoiceNames(std::string_view separator = ", ", std::string_view last = " or ");

// A grid needs tiles of at least one pixel each way.
inline constexpr int32_t kMinTileSide = 1;
inline constexpr bool IsTileSideUsable(int32_t side) {
  return side >= kMinTileSide;
}
inline constexpr bool IsTileSizeUsable(int32_t width, int32_t height) {
  return IsTileSideUsable(width) && IsTileSideUsable(height);
}

// Why a run cannot use these choices, or nothing when it can.
std::optional<std::string> TileChoicesProblem(int32_t width, int32_t height, int32_t depth);

}  // namespace karvelo
