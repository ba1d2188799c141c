#include "package/work_folder.h"

#include <cerrno>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/folders.h"
#include "fsutil/path_parts.h"
#include "fsutil/replacing_file.h"

namespace karvelo {
namespace {

// An empty file that says: this folder is Karvelo's, made for one rebuild.
constexpr const char* kMarkerName = ".karvelo-work-folder";
constexpr int kNameAttempts = 16;

bool IsRealFolder(const std::string& path) {
  sys::FileStatus status;
  return sys::StatusOfEntry(path, status) && status.kind == sys::FileKind::kFolder;
}

bool IsMarked(const std::string& folder) {
  sys::FileStatus status;
  return IsRealFolder(folder) && sys::StatusOfEntry(JoinPath(folder, kMarkerName), status) &&
         status.kind == sys::FileKind::kRegular;
}

// A new private folder under a temporary name beside `finalPath`, marked. Nothing, errno set,
// on failure.
std::optional<std::string> MakeMarkedFolder(const std::string& finalPath) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string folder = TemporaryPathBeside(finalPath);
    if (!sys::MakePrivateFolder(folder)) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    UniqueFd marker(sys::CreateNew(JoinPath(folder, kMarkerName)));
    if (!marker.valid() || marker.Close() != 0) {
      const int error = errno;
      sys::RemoveTree(folder);
      errno = error;
      return std::nullopt;
    }
    return folder;
  }
  return std::nullopt;  // errno is EEXIST
}

// Renames `folder` to a new temporary name and removes it there, so that no half-removed
// folder is ever left under the name "tmp" without its marker.
// A folder that already has a temporary name is removed where it is.
bool RemoveUnderTemporaryName(const std::string& folder) {
  std::string doomed = folder;
  if (FileNamePart(folder) == kWorkFolderName) {
    std::string renamed = TemporaryPathBeside(folder);
    if (sys::RenameNoReplace(folder, renamed)) doomed = std::move(renamed);
  }
  return sys::RemoveTree(doomed);
}

}  // namespace

std::optional<std::string> MakeWorkFolder(const std::string& outPath, std::string& why) {
  if (outPath.empty()) {
    why = "no output folder given";
    return std::nullopt;
  }
  if (!MakeFolderPath(outPath)) {
    why = "cannot make the output folder '" + outPath + "'";
    return std::nullopt;
  }
  const std::string named = JoinPath(outPath, kWorkFolderName);
  std::optional<std::string> folder = MakeMarkedFolder(named);
  if (!folder) {
    why = "cannot make a temporary folder in '" + outPath + "': " + ErrnoText(errno);
    return std::nullopt;
  }
  // An entry already named "tmp" is not replaced; the folder then keeps its temporary name.
  if (sys::RenameNoReplace(*folder, named)) return named;
  return folder;
}

bool RemoveWorkFolder(const std::string& path) {
  return RemoveUnderTemporaryName(path);
}

void RemoveStaleWorkFolders(const std::string& outPath, const std::vector<std::string>& names) {
  const std::string named = JoinPath(outPath, kWorkFolderName);
  if (IsMarked(named)) RemoveUnderTemporaryName(named);
  const std::string prefix = std::string(".") + kWorkFolderName + ".";
  for (const std::string& name : names) {
    if (name.rfind(prefix, 0) != 0 || !IsTemporaryName(name)) continue;
    const std::string path = JoinPath(outPath, name);
    if (IsRealFolder(path)) sys::RemoveTree(path);
  }
}

}  // namespace karvelo
