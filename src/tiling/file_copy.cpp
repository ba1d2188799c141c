/*
 * Copies a regular file over a target path so that the name shows either the old content or the
 * whole copy. The bytes go to a temporary file in the target's folder, which takes the source's
 * permission bits, is flushed and closed, and is then renamed over the target. On an early return,
 * one small owner closes the descriptors and another unlinks the temporary file.
 */
#include "tiling/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "fsutil/path_parts.h"

namespace karvelo {
namespace {

std::string ErrnoText(int error) {
  return std::generic_category().message(error);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands back the result that the destructor drops. fd_ is cleared first, so even a failed close
  // is not repeated.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

// Removes the temporary file unless it has been renamed into place.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// A write may take fewer bytes than asked, so the loop resumes where it stopped. On false, errno
// still holds the cause.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

CopyResult Failed(std::string reason) {
  return {false, false, std::move(reason)};
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

CopyResult CopyFileReplacing(const std::string& from, const std::string& to) {
  Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return Failed(ErrnoText(errno));
  struct stat sourceStat {};
  if (::fstat(source.get(), &sourceStat) != 0) return Failed(ErrnoText(errno));
  // Only regular files: a pipe or device could block the run or never end.
  if (!S_ISREG(sourceStat.st_mode)) return Failed("not a regular file");

  struct stat targetStat {};
  // Catches a target that is a link to the source. A failed stat, as for a target that does not
  // exist yet, goes on to the copy.
  if (::stat(to.c_str(), &targetStat) == 0 && targetStat.st_dev == sourceStat.st_dev &&
      targetStat.st_ino == sourceStat.st_ino) {
    return {true, true, {}};
  }

  const std::string_view name = FileNamePart(to);
  // Staying in the target's folder keeps the rename on one file system. A name part of "a.bin" in
  // "/data/a.bin" gives "/data/.a.bin.copy-XXXXXX".
  const std::string folder = to.substr(0, to.size() - name.size());
  std::string pattern = folder + "." + std::string(name) + ".copy-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  Fd target(::mkstemp(buffer.data()));
  if (target.get() < 0) return Failed(ErrnoText(errno));
  // mkstemp has replaced the X's in the buffer, so this is the real name.
  TempFile temp(buffer.data());

  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(source.get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failed(ErrnoText(errno));
    }
    if (got == 0) break;
    if (!WriteAll(target.get(), chunk.data(), static_cast<size_t>(got))) {
      return Failed(ErrnoText(errno));
    }
  }
  // The copy keeps the source's permission bits (a read-only calibration stays read-only).
  if (::fchmod(target.get(), sourceStat.st_mode & 0777) != 0) return Failed(ErrnoText(errno));
  if (::fsync(target.get()) != 0) return Failed(ErrnoText(errno));
  // Some file systems report a failed write only at close, so this is checked before the old
  // target is replaced.
  if (target.Close() != 0) return Failed(ErrnoText(errno));
  if (::rename(temp.path().c_str(), to.c_str()) != 0) return Failed(ErrnoText(errno));
  // The temporary name is gone after the rename, so nothing is left to unlink.
  temp.Keep();
  return {true, false, {}};
}

}  // namespace karvelo
