// The operating system's files and folders behind one interface, implemented once for POSIX
// (posix/file_system.cpp) and once for Windows (win32/file_system.cpp). Paths are UTF-8 on
// both; Windows gets them through its wide calls. Descriptors are C runtime descriptors on
// both, opened in binary mode and kept from child processes. Failures return false or -1 with
// errno set, as the POSIX calls do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace karvelo::sys {

enum class FileKind { kRegular, kFolder, kLink, kOther };

struct FileStatus {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;  // since 1970-01-01 00:00 UTC
  int64_t modifiedNanos = 0;
  int64_t accessedSeconds = 0;
  int64_t createdSeconds = 0;  // the birth time where the file system keeps one, else modified
  // The permission bits (POSIX); on Windows 0666, or 0444 for a read-only file.
  uint32_t permissions = 0;
  // Together they name one file, however its path is spelled.
  uint64_t volume = 0;
  uint64_t fileId = 0;

  bool ownerWritable() const { return (permissions & 0200) != 0; }
};

// The status of what `path` names, links followed.
bool StatusOfPath(const std::string& path, FileStatus& status);
// The status of the entry itself: a symbolic link (or Windows reparse point) is kLink.
bool StatusOfEntry(const std::string& path, FileStatus& status);
bool StatusOfFd(int fd, FileStatus& status);
// True when both statuses are of one file.
inline bool SameFile(const FileStatus& a, const FileStatus& b) {
  return a.volume == b.volume && a.fileId == b.fileId;
}

// `path` made absolute against the current folder, without "." parts and doubled separators.
// Windows takes every form of its own: "C:\\maps", "C:maps" (the current folder of drive C),
// "\\maps" (the current drive's root), "\\\\server\\share\\maps", "\\\\?\\C:\\maps",
// "\\\\?\\UNC\\server\\share", with "/" or "\\" between folders; what it gives
// uses "\\". The path itself when it cannot be made absolute.
std::string FullPath(const std::string& path);

enum class Access { kRead, kWrite, kReadWrite };

// Opens an existing file for reading. A FIFO or device does not block the open and never
// becomes the controlling terminal; callers check the kind before reading.
int OpenToRead(const std::string& path);
// Creates a new file; an entry already at `path`, a link included, fails with EEXIST.
int CreateNew(const std::string& path, uint32_t permissions = 0666);
// Creates the file or empties the one there. With `throughLinks` false a link at `path` is
// refused (ELOOP) instead of followed.
int CreateEmptied(const std::string& path, Access access, bool throughLinks = true);
int CloseFd(int fd);

// One read or write as the system does it: the byte count, or -1 with errno set.
long ReadFd(int fd, void* data, size_t size);
long WriteFd(int fd, const void* data, size_t size);
// Reads at `offset`, leaving the file position as it was.
long ReadAt(int fd, void* data, size_t size, uint64_t offset);
// Moves the position (SEEK_SET, SEEK_CUR, SEEK_END); the new position or -1.
int64_t SeekFd(int fd, int64_t offset, int whence);
bool TruncateFd(int fd, uint64_t size);
// Puts what was written on the disk.
bool SyncFd(int fd);
// Sets the permission bits; on Windows only the owner's write bit counts (read-only).
bool SetPermissions(int fd, uint32_t permissions);
// Sets the modification and access time to `seconds`.
bool SetFileTime(int fd, int64_t seconds);

// A stdio stream over the descriptor, which it then owns; null with errno set.
std::FILE* StreamOfFd(int fd, const char* mode);
// Opens a stdio stream by path; null with errno set.
std::FILE* OpenStream(const std::string& path, const char* mode);
int64_t StreamTell(std::FILE* stream);
bool StreamSeek(std::FILE* stream, int64_t offset, int whence);
// Puts what the stream holds on the disk (after fflush).
bool SyncStream(std::FILE* stream);

bool MakeFolder(const std::string& path, uint32_t permissions = 0777);
// Makes a folder that only its owner may enter, whatever the umask (POSIX 0700; on Windows a
// folder in the user's profile is private already).
bool MakePrivateFolder(const std::string& path);
// Makes a new folder named `stem` + six random characters; its path goes to `path`.
bool MakeUniqueFolder(const std::string& stem, std::string& path);
// Makes a new file named `stem` + six random characters, readable and writable only by the
// owner (on POSIX); its descriptor, or -1, and its path in `path`.
int CreateUniqueFile(const std::string& stem, std::string& path);
bool RemoveFile(const std::string& path);
bool RemoveEmptyFolder(const std::string& path);
// Renames; an existing file at `to` is replaced.
bool RenameReplacing(const std::string& from, const std::string& to);
// Renames; an existing entry at `to` fails the rename with EEXIST.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Removes the folder with everything below it. Links are removed, never followed; read-only
// files are made writable to be removed. Stops at the first failure.
bool RemoveTree(const std::string& path);
// The names in a folder, without "." and "..".
bool ListFolder(const std::string& path, std::vector<std::string>& names);
// Puts the folder's entries on the disk. True when done, or when the system has no such
// thing (Windows); false with errno set when the folder cannot be opened or synced.
bool SyncFolder(const std::string& path);

// The words for errno value `error` on this system (Windows words EBUSY, its sharing
// violation, as the file being in use by another program).
std::string ErrorWords(int error);

// Makes a write past the file-size limit and a write to a closed pipe fail with EFBIG or
// EPIPE, as a full disk fails a write, instead of ending the program by a signal (SIGXFSZ,
// SIGPIPE): the program then cleans up and reports as after any failed write. Call once at
// start. Windows has neither signal: nothing to do there.
void MakeWriteLimitsErrors();

}  // namespace karvelo::sys
