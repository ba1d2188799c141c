// Where PROJ finds its database (proj.db): the system's own place on POSIX systems; on Windows
// the programs' own folder, where proj.db travels with them.
#pragma once

#include <string>
#include <vector>

namespace karvelo {

// The folders to search, in order (UTF-8); empty: PROJ's built-in search.
std::vector<std::string> ProjDataFolders();

}  // namespace karvelo
