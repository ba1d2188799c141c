/*
 * Appends whole lines to a published file and keeps `size_` at the end of the last one, the point
 * a failed write is cut back to.
 */
#include "run/list_file.h"

#include <cerrno>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"

namespace karvelo {

int ListFile::Create(const std::string& path) {
  (void)Close();
  size_ = 0;
  Result<void> made = file_.Create(path);
  if (made) made = file_.Publish();
  if (!made) errno = made.error().systemError;
  return made ? 1 : 0;
}

int ListFile::WriteLine(std::string_view text) {
  if (!IsOpen()) {
    errno = EBADF;
    return 0;
  }
  // One write per line: the name and its line end go out together.
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  size_t written = 0;
  if (WriteAll(file_.fd(), line.data(), line.size(), &written)) {
    size_ += static_cast<int64_t>(line.size());
    return 1;
  }
  const int error = errno;
  // With 20 bytes held and 3 of a 7-byte line written, the file is cut from 23 to 20; the seek
  // follows because truncating does not move the write position.
  if (written > 0 && sys::TruncateFd(file_.fd(), static_cast<uint64_t>(size_))) {
    (void)sys::SeekFd(file_.fd(), size_, SEEK_SET);
  }
  errno = error;
  return 0;
}

int ListFile::Close() {
  if (!IsOpen()) return 1;
  const Result<void> closed = file_.Close();
  if (!closed) errno = closed.error().systemError;
  return closed ? 1 : 0;
}

}  // namespace karvelo
