// Making and removing folder trees over the file system interface.
#include "fsutil/folders.h"

#include <cerrno>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/path_parts.h"

namespace karvelo {

namespace {

// A text with an embedded NUL would reach the system cut short, naming another file.
bool UsablePath(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

bool Exists(const std::string& path) {
  sys::FileStatus status;
  return sys::StatusOfEntry(path, status);
}

bool IsFolder(const std::string& path) {
  sys::FileStatus status;
  return sys::StatusOfPath(path, status) && status.kind == sys::FileKind::kFolder;
}

// Makes one level; a folder already there, or made by someone else meanwhile, is success.
bool MakeLevel(const std::string& path) {
  if (sys::MakeFolder(path)) return true;
  const int error = errno;
  if (error == EEXIST) {
    if (IsFolder(path)) return true;
    errno = ENOTDIR;
    return false;
  }
  // Some systems answer EACCES or EROFS for a folder that exists in a parent we may not write.
  if (IsFolder(path)) return true;
  // Windows says "not found" for a level below a file; POSIX says what it is.
  const size_t separator = LastPathSeparator(path);
  sys::FileStatus parent;
  if (error == ENOENT && separator != std::string::npos && separator > 0 &&
      sys::StatusOfPath(path.substr(0, separator), parent) &&
      parent.kind != sys::FileKind::kFolder) {
    errno = ENOTDIR;
    return false;
  }
  errno = error;
  return false;
}

}  // namespace

int DeleteFileAt(const std::string& path) {
  return UsablePath(path) && sys::RemoveFile(path) ? 1 : 0;
}

int MoveFileTo(const std::string& from, const std::string& to) {
  if (!UsablePath(from) || !UsablePath(to)) return 0;
  return sys::RenameNoReplace(from, to) ? 1 : 0;
}

Result<void> MakeFolderPath(const std::string& folder) {
  if (!UsablePath(folder)) return MakeError(ErrorCode::kRefused, folder, "no usable path");
  std::string path = folder;
  if (path.size() > 1 && IsPathSeparator(path.back())) path.pop_back();  // one separator only
  if (IsFolder(path)) return Ok();

  // The missing levels, from the folder up to the first entry that exists. Levels above that
  // are never written to, so a folder under a home in a root-owned /home is made fine.
  std::vector<std::string> missing;
  for (std::string level = path; !level.empty() && !Exists(level);) {
    missing.push_back(level);
    const size_t separator = LastPathSeparator(level);
    if (separator == std::string::npos || separator == 0) break;
    level.resize(separator);
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (!MakeLevel(*level)) return SystemError(*level);
  }
  if (IsFolder(path)) return Ok();
  return MakeError(ErrorCode::kRefused, path, "it exists and is not a folder");
}

Result<void> RemoveFolderTree(const std::string& path) {
  if (!UsablePath(path)) return SystemError(path, EINVAL);
  if (!sys::RemoveTree(path)) return SystemError(path);
  return Ok();
}

}  // namespace karvelo
