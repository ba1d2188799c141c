// Paths the dialog proposes: the output folder beside a chosen map, and the folder a file
// dialog opens in. Paths are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::dialog {

// The separators of the system's paths: "/" on POSIX; "\\/" on Windows, which takes both.
#if defined(_WIN32)
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// The folder part of `path` up to and including its last separator, followed by "output";
// empty when the path holds no separator (the output edit is then left alone).
std::string SuggestedOutput(std::string_view path,
                            std::string_view separators = kPathSeparators);

// The folder a file dialog opens in: the folder `path` names (`isFolder`) or lies in, or
// that folder's parent, whichever exists; empty for an empty path or when neither exists.
std::string StartFolder(const std::string& path, bool isFolder);

}  // namespace karvelo::dialog
