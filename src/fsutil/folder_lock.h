// Keeps a second run out of a folder that a run is writing into. The system drops the lock
// when its holder ends, however it ends, so a killed run leaves nothing behind.
#pragma once

#include <string>

#include "fsutil/file_io.h"

namespace karvelo {

class FolderLock {
 public:
  // Takes the folder's lock without waiting. False with errno EWOULDBLOCK when another holder
  // has it, or the system's errno when the folder cannot be opened. A file system that keeps
  // no locks (some network shares) counts as locked: the run is not refused for it.
  bool Acquire(const std::string& folder);
  void Release() { fd_.Reset(); }

 private:
  UniqueFd fd_;
};

}  // namespace karvelo
