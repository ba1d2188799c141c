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

namespace {

// Paths this long may be refused by the classic calls: CreateDirectoryW leaves room for an
// 8.3 name below the folder.
constexpr size_t kClassicLimit = 248;

bool StartsWith(const std::wstring& text, std::wstring_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// `wide` as an extended-length path, when it is a full path of a drive or a share.
void Extend(std::wstring& wide) {
  if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) return;
  // The full path first: an extended-length path is taken as it stands, without "." and
  // ".." resolved or "/" turned into "\\".
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return;  // the call that follows says what is wrong
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return;
  full.resize(length);
  if (StartsWith(full, L"\\\\")) {
    wide = L"\\\\?\\UNC\\" + full.substr(2);
  } else if (full.size() >= 3 && full[1] == L':') {
    wide = L"\\\\?\\" + full;
  }
}

}  // namespace

bool WidePathOf(std::string_view path, std::wstring& wide) {
  if (!WideOf(path, wide)) return false;
  if (wide.size() >= kClassicLimit) Extend(wide);
  return true;
}

bool ExtendedPathOf(std::string_view path, std::wstring& wide) {
  if (!WideOf(path, wide) || wide.empty()) return false;
  Extend(wide);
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
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EBUSY;  // worded as the file being in use by another program
      return;
    case ERROR_ACCESS_DENIED:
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
