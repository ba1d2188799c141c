#include "fsutil/win32/wide_path.h"

#include <windows.h>

#include <cerrno>
#include <climits>

namespace karvelo::sys {

bool WideOf(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.find('\0') != std::string_view::npos || text.size() > INT_MAX) {
    errno = EINVAL;
    return false;
  }
  const int length = static_cast<int>(text.size());
  const int needed =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) {
    errno = EINVAL;
    return false;
  }
  wide.resize(static_cast<size_t>(needed));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
  return true;
}

std::string Utf8Of(std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int length = static_cast<int>(wide.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr,
                                         nullptr);
  if (needed <= 0) return {};
  std::string text(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), needed, nullptr, nullptr);
  return text;
}

void SetErrnoFromWindows(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      errno = ENOENT;
      return;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      errno = EACCES;
      return;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      return;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      return;
    case ERROR_DIR_NOT_EMPTY:
      errno = ENOTEMPTY;
      return;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      return;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      return;
    case ERROR_WRITE_PROTECT:
      errno = EROFS;
      return;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      return;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
      errno = EINVAL;
      return;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      return;
    case ERROR_INVALID_HANDLE:
      errno = EBADF;
      return;
    case ERROR_CANT_RESOLVE_FILENAME:
      errno = ELOOP;
      return;
    default:
      errno = EIO;
  }
}

}  // namespace karvelo::sys
