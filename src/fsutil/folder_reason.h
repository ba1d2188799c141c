// Why a folder could not be made, for messages: MakeFolderPath only says that it failed.
#pragma once

#include <string>

namespace karvelo {

// Looks at the path as it is now: the nearest part that exists and what is wrong with it.
std::string FolderFailureReason(const std::string& path);

}  // namespace karvelo
