// Paths the dialog proposes: the output folder beside a chosen map, and the folder a file
// dialog opens in. Paths are UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "fsutil/path_parts.h"

namespace karvelo::dialog {

// The folder part of `path` up to and including its last separator, followed by "output";
// empty when the path holds no separator (the output edit is then left alone).
std::string SuggestedOutput(std::string_view path,
                            std::string_view separators = kPathSeparators);

// The folder a file dialog opens in: the folder `path` names (`isFolder`) or lies in, or
// that folder's parent, whichever exists; empty for an empty path or when neither exists.
std::string StartFolder(const std::string& path, bool isFolder);

}  // namespace karvelo::dialog
