#include "package/work_folder.h"

#include <cerrno>
#include <cstdlib>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/folders.h"
#include "fsutil/path_parts.h"

namespace karvelo {

std::optional<std::string> MakeWorkFolder(const std::string& outPath, std::string& why) {
  if (outPath.empty()) {
    why = "no output folder given";
    return std::nullopt;
  }
  if (!MakeFolderPath(outPath)) {
    why = "cannot make the output folder '" + outPath + "'";
    return std::nullopt;
  }
  std::string folder = JoinPath(outPath, "tmp");
  if (sys::MakeFolder(folder)) return folder;
  if (errno != EEXIST) {
    why = "cannot make the temporary folder '" + folder + "': " + ErrnoText(errno);
    return std::nullopt;
  }
  if (!sys::MakeUniqueFolder(JoinPath(outPath, "tmp-"), folder)) {
    why = "cannot make a temporary folder in '" + outPath + "': " + ErrnoText(errno);
    return std::nullopt;
  }
  return folder;
}

}  // namespace karvelo
