// POSIX mapping: mkdir level by level, unlink, rename without replacing, rmdir, and a
// directory walk through descriptors so that a path below the folder is never re-resolved (a
// symbolic link is removed as a file, never followed).
#include "fsutil/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/path_parts.h"

namespace karvelo {

namespace {

// A text with an embedded NUL would reach the system cut short, naming another file.
bool UsablePath(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

struct DirClose {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes one level; a folder already there, or made by someone else meanwhile, is success.
bool MakeLevel(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  const int error = errno;
  if (error == EEXIST) {
    if (IsFolder(path)) return true;
    errno = ENOTDIR;
    return false;
  }
  // Some systems answer EACCES or EROFS for a folder that exists in a parent we may not write.
  if (IsFolder(path)) return true;
  errno = error;
  return false;
}

// Removes every entry of the open folder `fd` (taken over and always closed) and below it.
bool ClearFolder(int fd) {
  DirPtr dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return false;
  }
  const int dirFd = dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) return errno == 0;  // the end, or a failed listing
    const char* name = entry->d_name;
    if (IsDotEntry(name)) continue;

    struct stat info;
    if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
      const int childFd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (childFd < 0 || !ClearFolder(childFd)) return false;
      if (unlinkat(dirFd, name, AT_REMOVEDIR) != 0) return false;
    } else {
      // A file the owner cannot write counts as read-only: give it write permission first.
      if (!S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
        fchmodat(dirFd, name, (info.st_mode & 07777) | S_IWUSR, 0);
      }
      if (unlinkat(dirFd, name, 0) != 0) return false;
    }
  }
}

}  // namespace

int DeleteFileAt(const std::string& path) {
  return UsablePath(path) && unlink(path.c_str()) == 0 ? 1 : 0;
}

int MoveFileTo(const std::string& from, const std::string& to) {
  if (!UsablePath(from) || !UsablePath(to)) return 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return 0;
  // No atomic no-replace rename on this file system: a hard link also refuses an existing
  // name. Undo the link when the old name cannot go, so one file never has two names.
  if (link(from.c_str(), to.c_str()) != 0) return 0;
  if (unlink(from.c_str()) != 0) {
    unlink(to.c_str());
    return 0;
  }
  return 1;
}

int MakeFolderPath(const std::string& folder, std::string* why) {
  const auto fail = [why](int error, std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    errno = error;
    return 0;
  };
  if (!UsablePath(folder)) return fail(EINVAL, "no usable path");
  std::string path = folder;
  if (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();  // one separator only
  if (IsFolder(path)) return 1;

  // The missing levels, from the folder up to the first entry that exists. Levels above that
  // are never written to, so a folder under a home in a root-owned /home is made fine.
  std::vector<std::string> missing;
  for (std::string level = path; !level.empty() && !Exists(level);) {
    missing.push_back(level);
    const size_t separator = level.rfind(kPathSeparator);
    if (separator == std::string::npos || separator == 0) break;
    level.resize(separator);
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (!MakeLevel(*level)) {
      const int error = errno;
      const bool itself = *level == path;
      return fail(error, ErrnoText(error) + (itself ? "" : " (making '" + *level + "')"));
    }
  }
  if (IsFolder(path)) return 1;
  return fail(ENOTDIR, "it exists and is not a folder");
}

int IsDotEntry(const char* name) {
  if (name == nullptr) return 0;
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ? 1 : 0;
}

int RemoveFolderTree(const std::string& path) {
  if (!UsablePath(path)) return 0;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  if (!ClearFolder(fd)) return 0;
  return rmdir(path.c_str()) == 0 ? 1 : 0;
}

}  // namespace karvelo
