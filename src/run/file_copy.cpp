#include "run/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/replacing_file.h"

namespace karvelo {
namespace {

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

  ReplacingFile target;
  if (!target.Create(to)) return Failed(ErrnoText(errno));

  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const long got = ReadSome(source.get(), chunk.data(), chunk.size());
    if (got < 0) return Failed(ErrnoText(errno));
    if (got == 0) break;
    if (!WriteAll(target.fd(), chunk.data(), static_cast<size_t>(got))) {
      return Failed(ErrnoText(errno));
    }
  }
  // The copy keeps the source's permission bits (a read-only calibration stays read-only).
  if (::fchmod(target.fd(), sourceStat.st_mode & 0777) != 0) return Failed(ErrnoText(errno));
  if (::fsync(target.fd()) != 0) return Failed(ErrnoText(errno));
  if (!target.Commit()) return Failed(ErrnoText(errno));
  return {true, false, {}};
}

}  // namespace karvelo
