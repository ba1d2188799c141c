/*
 * Looks up depth choices and words the messages about them, all from kDepthChoices, so lookups and
 * texts follow the same table.
 */
#include "tiling/tile_choices.h"

namespace karvelo {
namespace {

// The choices, each as `text` gives it, joined by `separator` and `last` before the last.
template <class Text>
std::string JoinChoices(std::string_view separator, std::string_view last, Text text) {
  std::string joined;
  for (size_t i = 0; i < kDepthChoices.size(); ++i) {
    // With six choices, i = 5 takes `last` and i = 1 to 4 take `separator`, which gives "6, 8 or
    // 24".
    if (i > 0) joined += i + 1 == kDepthChoices.size() ? last : separator;
    joined += text(kDepthChoices[i]);
  }
  return joined;
}

}  // namespace

// The result points into the constant table, so it stays valid and must not be freed.
const DepthChoice* FindDepthChoice(int32_t value) {
  for (const DepthChoice& choice : kDepthChoices) {
    if (choice.value == value) return &choice;
  }
  return nullptr;
}

// The match is exact, including case: "original" is found, "Original" is not.
const DepthChoice* FindDepthChoiceByName(std::string_view name) {
  for (const DepthChoice& choice : kDepthChoices) {
    if (choice.name == name) return &choice;
  }
  return nullptr;
}

std::string DepthChoiceNames(std::string_view separator, std::string_view last) {
  return JoinChoices(separator, last, [](const DepthChoice& c) { return std::string(c.name); });
}

// Reports one problem at a time, size first: 0 × 256 at depth 16 names only the size.
std::optional<std::string> TileChoicesProblem(int32_t width, int32_t height, int32_t depth) {
  if (!IsTileSizeUsable(width, height)) return "tile width and height must be at least 1";
  if (FindDepthChoice(depth) == nullptr) {
    // "0 (original), 4, 5, 6, 8 or 24": the record's values.
    const std::string values = JoinChoices(", ", " or ", [](const DepthChoice& c) {
      return std::to_string(c.value) + (c.value == kDepthOriginal ? " (original)" : "");
    });
    return "tile colour depth must be " + values + ", not " + std::to_string(depth);
  }
  return std::nullopt;
}

}  // namespace karvelo
