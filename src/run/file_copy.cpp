#include "run/file_copy.h"

#include <cerrno>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/replacing_file.h"

namespace karvelo {
namespace {

CopyResult Failed(const std::string& path, std::string reason) {
  return {false, false, false, std::move(reason), path};
}

std::string TooLong(uint64_t limit) {
  return "longer than the " + std::to_string(limit) + " bytes a copy may take";
}

}  // namespace

CopyResult CopyFileReplacing(const std::string& from, const std::string& to, uint64_t limit,
                             const std::atomic<bool>* stop) {
  // A FIFO put in its place must not block the open; it is refused below.
  UniqueFd source(sys::OpenToRead(from));
  if (source.get() < 0) return Failed(from, ErrnoText(errno));
  sys::FileStatus sourceStat;
  if (!sys::StatusOfFd(source.get(), sourceStat)) return Failed(from, ErrnoText(errno));
  // Only regular files: a pipe or device could block the run or never end.
  if (sourceStat.kind != sys::FileKind::kRegular) return Failed(from, "not a regular file");
  if (sourceStat.size > limit) return Failed(from, TooLong(limit));

  sys::FileStatus targetStat;
  if (sys::StatusOfPath(to, targetStat) && sys::SameFile(targetStat, sourceStat)) {
    return {true, true, false, {}, {}};
  }

  ReplacingFile target;
  if (Result<void> made = target.Create(to); !made) return Failed(to, made.error().detail);

  std::vector<char> chunk(64 * 1024);
  uint64_t copied = 0;
  for (;;) {
    if (stop != nullptr && stop->load()) return {false, false, true, {}, {}};
    const long got = ReadSome(source.get(), chunk.data(), chunk.size());
    if (got < 0) return Failed(from, ErrnoText(errno));
    if (got == 0) break;
    copied += static_cast<uint64_t>(got);
    if (copied > limit) return Failed(from, TooLong(limit));
    if (!WriteAll(target.fd(), chunk.data(), static_cast<size_t>(got))) {
      return Failed(to, ErrnoText(errno));
    }
  }
  // The copy keeps the source's permission bits (a read-only calibration stays read-only).
  if (!sys::SetPermissions(target.fd(), sourceStat.permissions & 0777)) {
    return Failed(to, ErrnoText(errno));
  }
  if (!sys::SyncFd(target.fd())) return Failed(to, ErrnoText(errno));
  if (Result<void> committed = target.Commit(); !committed) {
    return Failed(to, committed.error().detail);
  }
  return {true, false, false, {}, {}};
}

}  // namespace karvelo
