// POSIX mapping: open(2) with create-truncate for the probe, unlink, rename without replacing,
// mkdir, rmdir, and a directory walk through descriptors so that a path below the folder is
// never re-resolved (a symbolic link is removed as a file, never followed).
#include "fsutil/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

// Creates (or truncates) `<folder>/dir.$$$`, then closes and deletes it. The probe never
// follows a link and never waits on a FIFO of that name; either counts as a failed probe.
bool ProbeFolder(const std::string& folder) {
  const std::string probe = folder + kPathSeparator + kProbeFileName;
  const int fd =
      open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool MakeFolder(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0;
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

int MakeFolderPath(const std::string& folder) {
  if (!UsablePath(folder)) return 0;
  std::string path = folder;
  if (path.back() == kPathSeparator) path.pop_back();  // one separator only

  // An existing folder that takes new files is left alone, parents unexamined.
  if (ProbeFolder(path)) return 1;

  // Every level below the first separator (the root "/" of an absolute path, or the end of
  // the first component of a relative one) is probed and, when the probe fails, created.
  const size_t first = path.find(kPathSeparator);
  if (first != std::string::npos) {
    for (size_t pos = path.find(kPathSeparator, first + 1); pos != std::string::npos;
         pos = path.find(kPathSeparator, pos + 1)) {
      const std::string prefix = path.substr(0, pos);
      if (ProbeFolder(prefix)) continue;
      if (!MakeFolder(prefix)) return 0;  // folders made so far stay
    }
  }
  return MakeFolder(path) ? 1 : 0;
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
