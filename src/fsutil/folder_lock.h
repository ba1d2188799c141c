// Keeps a second run out of a folder that a run is writing into. The system drops the lock
// when its holder ends, however it ends, so a killed run leaves nothing behind. POSIX locks
// the folder itself (posix/folder_lock.cpp); Windows holds a named mutex of the folder's
// final path (win32/folder_lock.cpp).
#pragma once

#include <memory>
#include <string>

namespace karvelo {

class FolderLock {
 public:
  // Takes the folder's lock; without `wait`, only when no one holds it. False with errno
  // EWOULDBLOCK when another holder has it, or the system's errno when the folder cannot be
  // opened. A file system that keeps no locks (some network shares) counts as locked: the run
  // is not refused for it, and held() tells it apart.
  bool Acquire(const std::string& folder, bool wait = false);
  void Release() { held_.reset(); }
  // True while the system's lock is held.
  bool held() const { return held_ != nullptr; }

 private:
  std::shared_ptr<void> held_;
};

}  // namespace karvelo
