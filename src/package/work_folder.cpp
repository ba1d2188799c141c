#include "package/work_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fsutil/folders.h"
#include "fsutil/path_parts.h"

namespace karvelo {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == kPathSeparator) return folder + name;
  return folder + kPathSeparator + name;
}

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
  if (::mkdir(folder.c_str(), 0777) == 0) return folder;
  if (errno != EEXIST) {
    why = "cannot make the temporary folder '" + folder + "': " + std::strerror(errno);
    return std::nullopt;
  }
  folder = JoinPath(outPath, "tmp-XXXXXX");
  if (::mkdtemp(folder.data()) == nullptr) {
    why = "cannot make a temporary folder in '" + outPath + "': " + std::strerror(errno);
    return std::nullopt;
  }
  return folder;
}

}  // namespace karvelo
