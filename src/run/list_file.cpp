#include "run/list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fsutil/file_io.h"

namespace karvelo {

ListFile::~ListFile() {
  (void)Close();
}

int ListFile::Create(const std::string& path) {
  (void)Close();
  fd_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  size_ = 0;
  return fd_.valid() ? 1 : 0;
}

int ListFile::WriteLine(std::string_view text) {
  if (!fd_.valid()) {
    errno = EBADF;
    return 0;
  }
  // One write per line: the name and its line end go out together.
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text).append("\r\n");
  size_t written = 0;
  const bool ok = WriteAll(fd_.get(), line.data(), line.size(), &written);
  size_ += static_cast<int64_t>(written);
  return ok ? 1 : 0;
}

int ListFile::Truncate(int64_t size) {
  if (!fd_.valid() || ::ftruncate(fd_.get(), size) != 0) return 0;
  if (::lseek(fd_.get(), size, SEEK_SET) < 0) return 0;
  size_ = size;
  return 1;
}

int ListFile::Close() {
  return fd_.Close() == 0 ? 1 : 0;
}

}  // namespace karvelo
