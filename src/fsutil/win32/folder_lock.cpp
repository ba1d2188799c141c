// The folder itself opened for deletion without sharing deletion: a second holder, in this
// process or another, meets a sharing violation until the first handle is closed, which
// Windows does when its holder ends however it ends. Others may still open, read and write
// the folder and its files as usual; only renaming or removing the folder waits.
#include <windows.h>

#include <cerrno>

#include "fsutil/folder_lock.h"
#include "fsutil/win32/wide_path.h"

namespace karvelo {
namespace {

constexpr DWORD kRetryMilliseconds = 50;

}  // namespace

bool FolderLock::Acquire(const std::string& folder, bool wait) {
  Release();
  std::wstring wide;
  if (!sys::WidePathOf(folder, wide)) return false;
  for (;;) {
    const HANDLE handle = CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      held_ = std::shared_ptr<void>(handle, [](void* held) { CloseHandle(held); });
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION) {
      sys::SetErrnoFromWindows(error);
      return false;
    }
    if (!wait) {
      errno = EWOULDBLOCK;
      return false;
    }
    Sleep(kRetryMilliseconds);
  }
}

}  // namespace karvelo
