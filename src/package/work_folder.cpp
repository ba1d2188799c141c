#include "package/work_folder.h"

#include <cerrno>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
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

// A new private folder under a temporary name beside `finalPath`, marked.
Result<std::string> MakeMarkedFolder(const std::string& finalPath) {
  std::string folder;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    folder = TemporaryPathBeside(finalPath);
    if (!sys::MakePrivateFolder(folder)) {
      if (errno == EEXIST) continue;
      return SystemError(folder);
    }
    const std::string markerPath = JoinPath(folder, kMarkerName);
    UniqueFd marker(sys::CreateNew(markerPath));
    if (!marker.valid() || marker.Close() != 0) {
      Error error = SystemError(markerPath);
      sys::RemoveTree(folder);
      return error;
    }
    return folder;
  }
  return SystemError(folder, EEXIST);
}

// Renames `folder` to a new temporary name and removes it there, so that no half-removed
// folder is ever left under the name "tmp" without its marker.
// A folder that already has a temporary name is removed where it is. Best effort: what stays
// is found by its name later.
void RemoveUnderTemporaryName(const std::string& folder) {
  std::string doomed = folder;
  if (FileNamePart(folder) == kWorkFolderName) {
    std::string renamed = TemporaryPathBeside(folder);
    if (sys::RenameNoReplace(folder, renamed)) doomed = std::move(renamed);
  }
  sys::RemoveTree(doomed);
}

}  // namespace

Result<std::string> MakeWorkFolder(const std::string& outPath) {
  const std::string named = JoinPath(outPath, kWorkFolderName);
  Result<std::string> folder = MakeMarkedFolder(named);
  if (!folder) return folder;
  // An entry already named "tmp" is not replaced; the folder then keeps its temporary name.
  if (sys::RenameNoReplace(*folder, named)) return named;
  return folder;
}

void RemoveWorkFolder(const std::string& path) {
  RemoveUnderTemporaryName(path);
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
