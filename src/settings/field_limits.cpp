/*
 * Measures a text against a limit: at 259, 259 characters give nothing and 260 give 260.
 */
#include "settings/field_limits.h"

#include "fsutil/text_units.h"

namespace karvelo {

std::optional<size_t> LengthPastLimit(std::string_view text, size_t maxChars) {
  const size_t length = TextCharacters(text);
  if (length <= maxChars) return std::nullopt;
  return length;
}

}  // namespace karvelo
