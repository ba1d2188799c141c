// POSIX mapping of the file system interface: open/read/write on descriptors, stat, and a
// folder walk through descriptors, so that a path below the folder is never re-resolved.
#include "fsutil/file_system.h"
#include "fsutil/utf8_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace karvelo::sys {
namespace {

// closedir also closes the descriptor under the stream, so one given to fdopendir must not be
// closed separately.
struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

// kLink can come only from a status taken without following links, as StatusOfEntry does; FIFOs,
// sockets and devices end up as kOther.
FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISLNK(mode)) return FileKind::kLink;
  return FileKind::kOther;
}

void Fill(const struct stat& info, FileStatus& status) {
  status.kind = KindOf(info.st_mode);
  status.size = static_cast<uint64_t>(info.st_size);
  status.modifiedSeconds = info.st_mtim.tv_sec;
  status.modifiedNanos = info.st_mtim.tv_nsec;
  status.accessedSeconds = info.st_atim.tv_sec;
  // struct stat carries no birth time here, so the modification time stands in; StatusOfFd
  // replaces it where it can.
  status.createdSeconds = info.st_mtim.tv_sec;
  // Drops the file type bits: 0100644 becomes 0644.
  status.permissions = info.st_mode & 07777;
  // An inode number is unique only within its device, so SameFile needs both values.
  status.volume = static_cast<uint64_t>(info.st_dev);
  status.fileId = static_cast<uint64_t>(info.st_ino);
}

// Without this check ClearFolder would enter the folder itself again through "." and climb out of
// it through "..".
bool IsDotEntry(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Removes every entry of the open folder `fd` (taken over and always closed) and below it.
bool ClearFolder(int fd) {
  // fdopendir takes the descriptor over only when it succeeds; on failure it still has to be
  // closed here.
  DirPtr dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return false;
  }
  // Borrowed from `dir`, which closes it; the calls below name entries relative to it.
  const int dirFd = ::dirfd(dir.get());
  for (;;) {
    // readdir returns null both at the end and on an error, and only a changed errno tells them
    // apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno == 0;  // the end, or a failed listing
    const char* name = entry->d_name;
    if (IsDotEntry(name)) continue;

    struct stat info;
    // Looks at the entry itself, so a link to a folder takes the unlink branch and its target
    // keeps its contents.
    if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
      // O_NOFOLLOW makes the open fail if the folder was replaced by a link since the status was
      // read.
      const int childFd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The child folder is emptied first because AT_REMOVEDIR refuses one with entries. Each
      // level of nesting keeps one descriptor open.
      if (childFd < 0 || !ClearFolder(childFd)) return false;
      if (::unlinkat(dirFd, name, AT_REMOVEDIR) != 0) return false;
    } else {
      // A file the owner cannot write counts as read-only: give it write permission first.
      if (!S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
        ::fchmodat(dirFd, name, (info.st_mode & 07777) | S_IWUSR, 0);
      }
      if (::unlinkat(dirFd, name, 0) != 0) return false;
    }
  }
}

}  // namespace

// A link whose target is gone fails with ENOENT here, while StatusOfEntry still finds it. `status`
// is written only on success.
bool StatusOfPath(const std::string& path, FileStatus& status) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  Fill(info, status);
  return true;
}

bool StatusOfEntry(const std::string& path, FileStatus& status) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  Fill(info, status);
  return true;
}

bool StatusOfFd(int fd, FileStatus& status) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  Fill(info, status);
#ifdef STATX_BTIME
  struct statx extended {};
  // The empty name with AT_EMPTY_PATH means `fd` itself. The mask tells whether the file system
  // supplied a birth time; if not, the modification time stays and the call still succeeds.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended) == 0 &&
      (extended.stx_mask & STATX_BTIME) != 0) {
    status.createdSeconds = static_cast<int64_t>(extended.stx_btime.tv_sec);
  }
#endif
  return true;
}

int OpenToRead(const std::string& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

int CreateNew(const std::string& path, uint32_t permissions) {
  // O_CREAT with O_EXCL makes the check for an existing entry and the creation one step, so two
  // callers cannot both create the file.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
}

int CreateEmptied(const std::string& path, Access access, bool throughLinks) {
  // O_NOFOLLOW concerns only the last part of the path; links in the folders before it are still
  // followed.
  const int links = throughLinks ? 0 : O_NOFOLLOW;
  const int flags = O_CREAT | O_TRUNC | O_CLOEXEC | links;
  switch (access) {
    case Access::kWrite:
      return ::open(path.c_str(), O_WRONLY | flags, 0666);
    case Access::kReadWrite:
      return ::open(path.c_str(), O_RDWR | flags, 0666);
    case Access::kRead: {
      // Truncating through a read-only descriptor is not defined by POSIX: empty it first.
      const int writer = ::open(path.c_str(), O_WRONLY | flags, 0666);
      if (writer < 0) return -1;
      ::close(writer);
      return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | links);
    }
  }
  // Reached only by a value outside the enumeration.
  errno = EINVAL;
  return -1;
}

int CloseFd(int fd) {
  return ::close(fd);
}

long ReadFd(int fd, void* data, size_t size) {
  return static_cast<long>(::read(fd, data, size));
}

long WriteFd(int fd, const void* data, size_t size) {
  return static_cast<long>(::write(fd, data, size));
}

long ReadAt(int fd, void* data, size_t size, uint64_t offset) {
  return static_cast<long>(::pread(fd, data, size, static_cast<off_t>(offset)));
}

int64_t SeekFd(int fd, int64_t offset, int whence) {
  return static_cast<int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

bool TruncateFd(int fd, uint64_t size) {
  // A size beyond the end lengthens the file, and the added part reads as zeros.
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool SyncFd(int fd) {
  return ::fsync(fd) == 0;
}

bool SetPermissions(int fd, uint32_t permissions) {
  return ::fchmod(fd, permissions & 07777) == 0;
}

bool SetFileTime(int fd, int64_t seconds) {
  // futimens takes the access time first, then the modification time.
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                    {static_cast<time_t>(seconds), 0}};
  return ::futimens(fd, times) == 0;
}

std::FILE* StreamOfFd(int fd, const char* mode) {
  // When fdopen fails the descriptor stays open and remains the caller's to close.
  return ::fdopen(fd, mode);
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

int64_t StreamTell(std::FILE* stream) {
  return static_cast<int64_t>(::ftello(stream));
}

bool StreamSeek(std::FILE* stream, int64_t offset, int whence) {
  return ::fseeko(stream, static_cast<off_t>(offset), whence) == 0;
}

bool SyncStream(std::FILE* stream) {
  return ::fsync(::fileno(stream)) == 0;
}

bool MakeFolder(const std::string& path, uint32_t permissions) {
  return ::mkdir(path.c_str(), permissions) == 0;
}

bool MakePrivateFolder(const std::string& path) {
  // The umask can take away owner bits as well: 0277 would leave 0500, so the mode is set again
  // afterwards. An existing folder fails here, before its mode is touched.
  if (::mkdir(path.c_str(), 0700) != 0) return false;
  ::chmod(path.c_str(), 0700);
  return true;
}

bool MakeUniqueFolder(const std::string& stem, std::string& path) {
  // mkdtemp overwrites the six X's in place, so it needs a writable copy; `path` changes only on
  // success.
  std::string name = stem + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) return false;
  path = std::move(name);
  return true;
}

int CreateUniqueFile(const std::string& stem, std::string& path) {
  std::string name = stem + "XXXXXX";
  // The file is created and opened in one step, so no other program can take the chosen name in
  // between.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) path = std::move(name);
  return fd;
}

bool RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0;
}

bool RemoveEmptyFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // These values mean that the flag or the call is not supported; others, such as EEXIST, are the
  // real outcome and end the attempt.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // No atomic no-replace rename on this file system: a hard link also refuses an existing
  // name. Undo the link when the old name cannot go, so one file never has two names.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) != 0) {
    // Removing the new link may change errno, and the caller needs the reason the old name stayed.
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool RemoveTree(const std::string& path) {
  // O_NOFOLLOW makes a link given as `path` fail instead of emptying the folder it points to.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // ClearFolder owns `fd` from here on, whether it succeeds or not.
  if (!ClearFolder(fd)) return false;
  return ::rmdir(path.c_str()) == 0;
}

bool ListFolder(const std::string& path, std::vector<std::string>& names) {
  DirPtr dir(::opendir(path.c_str()));
  if (!dir) return false;
  // Old names go only once the folder is open; a listing that fails midway leaves the names read
  // so far.
  names.clear();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno == 0;
    if (!IsDotEntry(entry->d_name)) names.emplace_back(entry->d_name);
  }
}

bool SyncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  // Keeps the errno of fsync, which close could overwrite.
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

std::string FullPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(PathOfUtf8(path), error);
  if (error) absolute = PathOfUtf8(path);
  // ".." is kept: through a symbolic link it does not simply cancel the part before it.
  std::filesystem::path result;
  for (const std::filesystem::path& part : absolute) {
    // A trailing separator yields an empty last part. "/maps/./a/../b/" becomes "/maps/a/../b".
    if (part == "." || part.empty()) continue;
    result /= part;
  }
  return Utf8OfPath(result);
}

std::string ErrorWords(int error) {
  return std::generic_category().message(error);
}

// The setting holds for the whole process, and ignored signals stay ignored in programs it starts
// through exec.
void MakeWriteLimitsErrors() {
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace karvelo::sys
