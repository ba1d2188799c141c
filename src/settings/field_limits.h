// How long the texts of the settings record may be, and the one check of it that the store,
// the dialog and the command line share: characters as the system counts them (UTF-16 units
// on Windows, code points elsewhere), never UTF-8 bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace karvelo {

// Limits of the text fields (characters, without terminator).
inline constexpr size_t kMaxPathChars = 259;
inline constexpr size_t kMaxMidletNameChars = 255;

// The characters of `text` when there are more than `maxChars`; nothing when it fits.
std::optional<size_t> LengthPastLimit(std::string_view text, size_t maxChars);

}  // namespace karvelo
