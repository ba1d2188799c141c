#include "run/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/path_parts.h"

namespace karvelo {
namespace {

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

CopyResult Failed(std::string reason) {
  return {false, false, std::move(reason)};
}

}  // namespace

CopyResult CopyFileReplacing(const std::string& from, const std::string& to) {
  // O_NONBLOCK: a FIFO put in its place must not block the open; it is refused below.
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (source.get() < 0) return Failed(ErrnoText(errno));
  struct stat sourceStat {};
  if (::fstat(source.get(), &sourceStat) != 0) return Failed(ErrnoText(errno));
  // Only regular files: a pipe or device could block the run or never end.
  if (!S_ISREG(sourceStat.st_mode)) return Failed("not a regular file");

  struct stat targetStat {};
  if (::stat(to.c_str(), &targetStat) == 0 && targetStat.st_dev == sourceStat.st_dev &&
      targetStat.st_ino == sourceStat.st_ino) {
    return {true, true, {}};
  }

  const std::string_view name = FileNamePart(to);
  const std::string folder = to.substr(0, to.size() - name.size());
  std::string pattern = folder + "." + std::string(name) + ".copy-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  UniqueFd target(::mkstemp(buffer.data()));
  if (target.get() < 0) return Failed(ErrnoText(errno));
  TempFile temp(buffer.data());

  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const long got = ReadSome(source.get(), chunk.data(), chunk.size());
    if (got < 0) return Failed(ErrnoText(errno));
    if (got == 0) break;
    if (!WriteAll(target.get(), chunk.data(), static_cast<size_t>(got))) {
      return Failed(ErrnoText(errno));
    }
  }
  // The copy keeps the source's permission bits (a read-only calibration stays read-only).
  if (::fchmod(target.get(), sourceStat.st_mode & 0777) != 0) return Failed(ErrnoText(errno));
  if (::fsync(target.get()) != 0) return Failed(ErrnoText(errno));
  if (target.Close() != 0) return Failed(ErrnoText(errno));
  if (::rename(temp.path().c_str(), to.c_str()) != 0) return Failed(ErrnoText(errno));
  temp.Keep();
  return {true, false, {}};
}

}  // namespace karvelo
