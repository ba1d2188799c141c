/*
 * Writes a text file line by line with CR LF ends and tracks its length in size_. Calls return 1
 * for success and 0 for failure.
 */
#include "tiling/list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace karvelo {

ListFile::~ListFile() {
  (void)Close();
}

int ListFile::Create(const std::string& path) {
  (void)Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  size_ = 0;
  return fd_ >= 0 ? 1 : 0;
}

int ListFile::WriteLine(std::string_view text) {
  if (fd_ < 0) {
    errno = EBADF;
    return 0;
  }
  // One write per line: the name and its line end go out together.
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  const char* at = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t done = ::write(fd_, at, left);
    if (done < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    at += done;
    left -= static_cast<size_t>(done);
    // Counted per write, so a line that fails half-way still leaves size_ matching the file.
    size_ += done;
  }
  return 1;
}

int ListFile::Truncate(int64_t size) {
  if (fd_ < 0 || ::ftruncate(fd_, size) != 0) return 0;
  // ftruncate does not move the file offset; without this, the next line would land past the end
  // and leave a gap of zeros.
  if (::lseek(fd_, size, SEEK_SET) < 0) return 0;
  size_ = size;
  return 1;
}

int ListFile::Close() {
  if (fd_ < 0) return 1;
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0 ? 1 : 0;
}

}  // namespace karvelo
