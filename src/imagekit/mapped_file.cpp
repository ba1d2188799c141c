#include "imagekit/mapped_file.h"

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsutil/file_io.h"

namespace karvelo {

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::Open(const std::string& path, std::string& error) {
  if (data_) {
    ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
  }
  // O_NONBLOCK keeps the open of a FIFO or device from waiting for a writer; such a file is
  // refused below. Reads go through the mapping, which the flag does not affect.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) {
    error = std::string("Load: cannot open the file: ") + ErrnoText(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    error = std::string("Load: cannot read the file: ") + ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = "Load: not a regular file";
    return false;
  }
  if (info.st_size == 0) {
    error = "Load: the file is empty";
    return false;
  }
  if (static_cast<uint64_t>(info.st_size) > std::numeric_limits<size_t>::max()) {
    error = "Load: the file is too large";
    return false;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
  if (map == MAP_FAILED) {
    error = std::string("Load: cannot read the file: ") + ErrnoText(errno);
    return false;
  }
  data_ = static_cast<const uint8_t*>(map);
  size_ = size;
  return true;
}

void ReleaseConsumed(std::span<const uint8_t> file, const uint8_t* consumed) {
#ifdef MADV_PAGEOUT
  // MADV_PAGEOUT reclaims clean file pages and never discards data, unlike MADV_DONTNEED, so
  // it is safe on whatever memory the view lies in.
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(file.data()) + page - 1) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(consumed) & ~(page - 1);
  if (end > begin) {
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_PAGEOUT);
  }
#else
  (void)file;
  (void)consumed;
#endif
}

}  // namespace karvelo
