#include "fsutil/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <memory>

#include "fsutil/file_io.h"

namespace karvelo {

bool FolderLock::Acquire(const std::string& folder, bool wait) {
  Release();
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return false;
  // flock on the folder itself: no lock file to leave behind or to trip over.
  int status;
  while ((status = ::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  if (status != 0) return errno != EWOULDBLOCK;
  held_ = std::make_shared<UniqueFd>(std::move(fd));
  return true;
}

}  // namespace karvelo
