// The rebuild's temporary folder inside the output folder.
#pragma once

#include <optional>
#include <string>

namespace karvelo {

// Makes the output folder (with its missing parents) and a new folder inside it that nothing
// else uses: "tmp" when no such entry exists, otherwise a unique "tmp-XXXXXX". Files a user
// keeps in an existing "tmp" are never touched. Nothing, with `why`, on failure.
std::optional<std::string> MakeWorkFolder(const std::string& outPath, std::string& why);

}  // namespace karvelo
