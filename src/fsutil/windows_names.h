// File names that Windows will not keep as they are given: the names of its devices ("con",
// "nul", "com1" ..., with or without an extension, which open the device instead of a file),
// and names ending in a dot or a space (which it drops, naming another file).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvelo {

#ifdef _WIN32
inline constexpr bool kWindowsNameRules = true;
#else
inline constexpr bool kWindowsNameRules = false;
#endif

// Why Windows cannot make a file or folder named `name` (one path component), in words that
// name the rule; nothing when it can.
std::optional<std::string> WindowsNameProblem(std::string_view name);

}  // namespace karvelo
