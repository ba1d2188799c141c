#include "fsutil/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace karvelo {

bool FolderLock::Acquire(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // flock on the folder itself: no lock file to leave behind or to trip over.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  fd_ = std::move(fd);
  return true;
}

}  // namespace karvelo
