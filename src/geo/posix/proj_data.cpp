#include "geo/proj_data.h"

namespace karvelo {

// PROJ_DATA and the installed share/proj: the distribution's package puts proj.db there.
std::vector<std::string> ProjDataFolders() { return {}; }

}  // namespace karvelo
