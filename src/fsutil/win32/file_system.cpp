// Windows mapping of the file system interface. Files are opened with CreateFileW and shared
// for reading, writing and deleting, so that an open file can be renamed or removed as on
// POSIX (a list published while it grows, a temporary file dropped while open); the handle
// then becomes a C runtime descriptor. A symbolic link or junction is a link: removed, never
// followed, by RemoveTree. Read-only files are replaced and removed as POSIX does.
#include <windows.h>
// after windows.h
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <system_error>

#include "fsutil/file_system.h"
#include "fsutil/win32/wide_path.h"

namespace karvelo::sys {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kEpochTicks = 116'444'736'000'000'000;  // 1601-01-01 to 1970-01-01
constexpr int kUniqueAttempts = 100;
constexpr size_t kLargestTransfer = size_t{1} << 30;
// Another program holding a file (an image viewer, a virus scan) usually lets go soon: a
// sharing violation is tried again for about a second before it counts.
constexpr int kInUseTries = 20;
constexpr DWORD kInUsePauseMs = 50;

bool InUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Calls `call` (true on success) until it succeeds, fails for another reason than the file
// being in use, or has been tried kInUseTries times. GetLastError() is the last call's.
template <class Call>
bool RetriedWhileInUse(Call call) {
  for (int attempt = 1;; ++attempt) {
    if (call()) return true;
    const DWORD error = GetLastError();
    if (!InUse(error) || attempt == kInUseTries) return false;
    Sleep(kInUsePauseMs);
    SetLastError(error);
  }
}

bool Fail() {
  SetErrnoFromWindows(GetLastError());
  return false;
}

int64_t TicksOf(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                              time.dwLowDateTime) -
         kEpochTicks;
}

FILETIME FileTimeOf(int64_t seconds) {
  const uint64_t ticks = static_cast<uint64_t>(seconds * kTicksPerSecond + kEpochTicks);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

int64_t FloorDiv(int64_t value, int64_t by) {
  return value / by - (value % by < 0 ? 1 : 0);
}

// A symbolic link or a junction; other reparse points (cloud or deduplicated files) are the
// files they stand for.
bool IsLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

bool StatusOfHandle(HANDLE handle, bool entry, FileStatus& status) {
  status = FileStatus{};
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return Fail();
    status.kind = FileKind::kOther;  // a console, a pipe, a device
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return Fail();
  const DWORD attributes = info.dwFileAttributes;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (entry && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
      IsLinkTag(tag.ReparseTag)) {
    status.kind = FileKind::kLink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.kind = FileKind::kFolder;
  } else {
    status.kind = FileKind::kRegular;
  }
  status.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const int64_t modified = TicksOf(info.ftLastWriteTime);
  status.modifiedSeconds = FloorDiv(modified, kTicksPerSecond);
  status.modifiedNanos = (modified - status.modifiedSeconds * kTicksPerSecond) * 100;
  status.accessedSeconds = FloorDiv(TicksOf(info.ftLastAccessTime), kTicksPerSecond);
  status.createdSeconds = FloorDiv(TicksOf(info.ftCreationTime), kTicksPerSecond);
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  status.permissions = status.kind == FileKind::kFolder ? 0777 : (readOnly ? 0444 : 0666);
  status.volume = info.dwVolumeSerialNumber;
  status.fileId = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
  std::wstring wide;
  if (!WidePathOf(path, wide) || wide.empty()) {
    errno = EINVAL;
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  const bool opened = RetriedWhileInUse([&] {
    handle = CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition,
                         flags | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (!opened) SetErrnoFromWindows(GetLastError());
  return handle;
}

bool StatusByPath(const std::string& path, bool entry, FileStatus& status) {
  const HANDLE handle = OpenHandle(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING,
                                   entry ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool ok = StatusOfHandle(handle, entry, status);
  const int error = errno;
  CloseHandle(handle);
  errno = error;
  return ok;
}

// The handle as a C runtime descriptor, which then owns it; -1 when that fails.
int DescriptorOf(HANDLE handle, bool readOnly) {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), readOnly ? _O_RDONLY : 0);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

HANDLE HandleOf(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1) errno = EBADF;
  return reinterpret_cast<HANDLE>(handle);
}

DWORD AttributesOf(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

// Clears the read-only attribute of `path` when it has one; true when it had.
bool ClearReadOnly(const std::wstring& path) {
  const DWORD attributes = AttributesOf(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  return SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

// True when another program holds `path` open without letting it be replaced: an open of it
// for deletion meets a sharing violation.
bool HeldByAnother(const std::wstring& path) {
  const HANDLE handle = CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return false;
  }
  return InUse(GetLastError());
}

bool Move(const std::string& from, const std::string& to, DWORD flags) {
  std::wstring wideFrom;
  std::wstring wideTo;
  if (!WidePathOf(from, wideFrom) || !WidePathOf(to, wideTo)) return false;
  const bool replacing = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  const auto move = [&] {
    if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags)) return true;
    // A file that another program holds is refused as access denied: it is in use.
    const DWORD error = GetLastError();
    const bool held = replacing && error == ERROR_ACCESS_DENIED && HeldByAnother(wideTo);
    SetLastError(held ? ERROR_SHARING_VIOLATION : error);
    return false;
  };
  if (RetriedWhileInUse(move)) return true;
  // POSIX renames over a read-only file; Windows refuses until it is writable.
  const DWORD error = GetLastError();
  if (replacing && error == ERROR_ACCESS_DENIED) {
    if (ClearReadOnly(wideTo) && RetriedWhileInUse(move)) return true;
    // A folder in the way: POSIX names it.
    const DWORD attributes = AttributesOf(wideTo);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      errno = EISDIR;
      return false;
    }
  }
  SetErrnoFromWindows(error);
  return false;
}

std::string RandomSuffix(std::random_device& random) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(6, 'X');
  for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
  return suffix;
}

bool RemoveEntry(const std::wstring& path, DWORD attributes) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return folder ? RemoveDirectoryW(path.c_str()) != 0 : DeleteFileW(path.c_str()) != 0;
}

// Removes everything below the folder; a link (to a folder or not) is removed, not entered.
bool ClearFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return Fail();
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    const DWORD attributes = found.dwFileAttributes;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!link && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !ClearFolder(path)) {
      ok = false;
    } else if (!RemoveEntry(path, attributes)) {
      ok = Fail();
    }
  } while (ok && FindNextFileW(search, &found));
  if (ok && GetLastError() != ERROR_NO_MORE_FILES) ok = Fail();
  FindClose(search);
  return ok;
}

}  // namespace

bool StatusOfPath(const std::string& path, FileStatus& status) {
  return StatusByPath(path, false, status);
}

bool StatusOfEntry(const std::string& path, FileStatus& status) {
  return StatusByPath(path, true, status);
}

bool StatusOfFd(int fd, FileStatus& status) {
  const HANDLE handle = HandleOf(fd);
  return handle != INVALID_HANDLE_VALUE && StatusOfHandle(handle, false, status);
}

int OpenToRead(const std::string& path) {
  return DescriptorOf(OpenHandle(path, GENERIC_READ, OPEN_EXISTING, 0), true);
}

int CreateNew(const std::string& path, uint32_t permissions) {
  const DWORD attributes = (permissions & 0200) != 0 ? FILE_ATTRIBUTE_NORMAL
                                                     : FILE_ATTRIBUTE_READONLY;
  return DescriptorOf(OpenHandle(path, GENERIC_WRITE, CREATE_NEW, attributes), false);
}

int CreateEmptied(const std::string& path, Access access, bool throughLinks) {
  FileStatus status;
  if (!throughLinks && StatusOfEntry(path, status) && status.kind == FileKind::kLink) {
    errno = ELOOP;
    return -1;
  }
  if (access == Access::kRead) {
    const HANDLE writer = OpenHandle(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    if (writer == INVALID_HANDLE_VALUE) return -1;
    CloseHandle(writer);
    return DescriptorOf(OpenHandle(path, GENERIC_READ, OPEN_EXISTING, 0), true);
  }
  const DWORD rights =
      access == Access::kWrite ? GENERIC_WRITE : (GENERIC_READ | GENERIC_WRITE);
  return DescriptorOf(OpenHandle(path, rights, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL), false);
}

int CloseFd(int fd) {
  return _close(fd);
}

long ReadFd(int fd, void* data, size_t size) {
  return _read(fd, data, static_cast<unsigned>(std::min(size, kLargestTransfer)));
}

long WriteFd(int fd, const void* data, size_t size) {
  return _write(fd, data, static_cast<unsigned>(std::min(size, kLargestTransfer)));
}

long ReadAt(int fd, void* data, size_t size, uint64_t offset) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  // A read at an offset moves a synchronous handle's position: it is put back.
  const int64_t position = _lseeki64(fd, 0, SEEK_CUR);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD ask = static_cast<DWORD>(std::min(size, kLargestTransfer));
  const bool ok = ReadFile(handle, data, ask, &got, &at) != 0 || GetLastError() == ERROR_HANDLE_EOF;
  const DWORD error = GetLastError();
  if (position >= 0) _lseeki64(fd, position, SEEK_SET);
  if (!ok) {
    SetErrnoFromWindows(error);
    return -1;
  }
  return static_cast<long>(got);
}

int64_t SeekFd(int fd, int64_t offset, int whence) {
  return _lseeki64(fd, offset, whence);
}

bool TruncateFd(int fd, uint64_t size) {
  const errno_t error = _chsize_s(fd, static_cast<int64_t>(size));
  if (error != 0) errno = error;
  return error == 0;
}

bool SyncFd(int fd) {
  const HANDLE handle = HandleOf(fd);
  return handle != INVALID_HANDLE_VALUE && (FlushFileBuffers(handle) != 0 || Fail());
}

bool SetPermissions(int fd, uint32_t permissions) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return Fail();
  const DWORD readOnly = (permissions & 0200) != 0 ? 0 : FILE_ATTRIBUTE_READONLY;
  DWORD attributes = (basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY) | readOnly;
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  if (attributes == basic.FileAttributes) return true;
  basic.FileAttributes = attributes;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0 || Fail();
}

bool SetFileTime(int fd, int64_t seconds) {
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const FILETIME time = FileTimeOf(seconds);
  return ::SetFileTime(handle, nullptr, &time, &time) != 0 || Fail();
}

std::FILE* StreamOfFd(int fd, const char* mode) {
  return _fdopen(fd, mode);
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
  std::wstring widePath;
  std::wstring wideMode;
  if (!WidePathOf(path, widePath) || !WideOf(mode, wideMode)) return nullptr;
  return _wfopen(widePath.c_str(), wideMode.c_str());
}

int64_t StreamTell(std::FILE* stream) {
  return _ftelli64(stream);
}

bool StreamSeek(std::FILE* stream, int64_t offset, int whence) {
  return _fseeki64(stream, offset, whence) == 0;
}

bool SyncStream(std::FILE* stream) {
  return SyncFd(_fileno(stream));
}

bool MakeFolder(const std::string& path, uint32_t /*permissions*/) {
  std::wstring wide;
  if (!WidePathOf(path, wide)) return false;
  return CreateDirectoryW(wide.c_str(), nullptr) != 0 || Fail();
}

bool MakePrivateFolder(const std::string& path) {
  return MakeFolder(path);
}

bool MakeUniqueFolder(const std::string& stem, std::string& path) {
  std::random_device random;
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    std::string name = stem + RandomSuffix(random);
    if (MakeFolder(name)) {
      path = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

int CreateUniqueFile(const std::string& stem, std::string& path) {
  std::random_device random;
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    std::string name = stem + RandomSuffix(random);
    const int fd = CreateNew(name, 0600);
    if (fd >= 0) {
      path = std::move(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool RemoveFile(const std::string& path) {
  std::wstring wide;
  if (!WidePathOf(path, wide)) return false;
  const auto remove = [&] { return DeleteFileW(wide.c_str()) != 0; };
  if (RetriedWhileInUse(remove)) return true;
  // POSIX removes a read-only file from a folder it may write.
  if (GetLastError() == ERROR_ACCESS_DENIED && ClearReadOnly(wide) && RetriedWhileInUse(remove)) {
    return true;
  }
  return Fail();
}

bool RemoveEmptyFolder(const std::string& path) {
  std::wstring wide;
  if (!WidePathOf(path, wide)) return false;
  return RemoveDirectoryW(wide.c_str()) != 0 || Fail();
}

bool RenameReplacing(const std::string& from, const std::string& to) {
  return Move(from, to, MOVEFILE_REPLACE_EXISTING);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  return Move(from, to, 0);
}

bool RemoveTree(const std::string& path) {
  std::wstring wide;
  if (!ExtendedPathOf(path, wide)) return false;
  while (wide.size() > 1 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  const DWORD attributes = AttributesOf(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Fail();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    errno = ELOOP;  // as O_NOFOLLOW: the folder itself is never reached through a link
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return false;
  }
  return ClearFolder(wide) && (RemoveDirectoryW(wide.c_str()) != 0 || Fail());
}

bool ListFolder(const std::string& path, std::vector<std::string>& names) {
  std::wstring wide;
  if (!WidePathOf(path, wide)) return false;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return Fail();
  names.clear();
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8Of(name));
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error == ERROR_NO_MORE_FILES) return true;
  SetErrnoFromWindows(error);
  return false;
}

std::string FullPath(const std::string& path) {
  std::wstring wide;
  if (!WideOf(path, wide) || wide.empty()) return path;
  // An extended-length path is taken as it stands by the system; only its separators are
  // made one kind ("\\\\?\\" paths take no "/").
  if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"//?/", 0) == 0) {
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return Utf8Of(wide);
  }
  // The system reads a last name such as "con" or "nul.png" as its device and drops the dots
  // and spaces a last name ends in: a name of our own goes last, so that those reach the
  // checks that refuse them, and is taken off again.
  const bool folderOnly = wide.back() == L':' || wide.back() == L'\\' || wide.back() == L'/';
  wide += folderOnly ? L"_" : L"\\_";
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length < 2 || length >= needed) return path;
  full.resize(length - 2);  // without "\\_"
  return Utf8Of(full);
}

std::string ErrorWords(int error) {
  if (error == EBUSY) return "the file is in use by another program";
  return std::generic_category().message(error);
}

bool SyncFolder(const std::string& /*path*/) {
  // NTFS keeps its folders in its journal; a folder handle cannot be flushed without
  // administrator rights.
  return true;
}

void MakeWriteLimitsErrors() {}

}  // namespace karvelo::sys
