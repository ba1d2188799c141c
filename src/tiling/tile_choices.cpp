#include "tiling/tile_choices.h"

namespace karvelo {

const DepthChoice* FindDepthChoice(int32_t value) {
  for (const DepthChoice& choice : kDepthChoices) {
    if (choice.value == value) return &choice;
  }
  return nullptr;
}

const DepthChoice* FindDepthChoiceByName(std::string_view name) {
  for (const DepthChoice& choice : kDepthChoices) {
    if (choice.name == name) return &choice;
  }
  return nullptr;
}

std::string DepthChoiceNames(std::string_view separator, std::string_view last) {
  std::string names;
  for (size_t i = 0; i < kDepthChoices.size(); ++i) {
    if (i > 0) names += i + 1 == kDepthChoices.size() ? last : separator;
    names += kDepthChoices[i].name;
  }
  return names;
}

std::optional<std::string> TileChoicesProblem(int32_t width, int32_t height, int32_t depth) {
  if (!IsTileSizeUsable(width, height)) return "tile width and height must be at least 1";
  if (FindDepthChoice(depth) == nullptr) {
    return "tile colour depth must be 0 (original), 4, 5, 6, 8 or 24, not " + std::to_string(depth);
  }
  return std::nullopt;
}

}  // namespace karvelo
