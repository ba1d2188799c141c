/*
 * Wraps the raw descriptor calls so that interruptions, short writes and oversized files are
 * handled in one place. A caller opens through OpenRegularToRead, which hands the descriptor over
 * in a UniqueFd, and passes its number to ReadUpTo, which loops over ReadSome. Where a system call
 * fails, SystemError turns errno into an Error.
 */
#include "fsutil/file_io.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "fsutil/file_system.h"
#include "fsutil/path_parts.h"

namespace karvelo {

std::string ErrnoText(int error) {
  return sys::ErrorWords(error);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != kPathSeparator && path.back() != '/') {
    path += kPathSeparator;
  }
  path += name;
  return path;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  sys::FileStatus sa;
  sys::FileStatus sb;
  return sys::StatusOfPath(a, sa) && sys::StatusOfPath(b, sb) && sys::SameFile(sa, sb);
}

// One write may take only a part: of 10 bytes with 4 taken, `at` moves by 4 and 6 remain; a
// failure then reports 4 as written.
bool WriteAll(int fd, const void* data, size_t size, size_t* written) {
  const char* const start = static_cast<const char*>(data);
  const char* at = start;
  const auto account = [&] {
    if (written != nullptr) *written = static_cast<size_t>(at - start);
  };
  while (size > 0) {
    const long done = sys::WriteFd(fd, at, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      account();
      return false;
    }
    if (done == 0) {
      errno = ENOSPC;
      account();
      return false;
    }
    at += done;
    size -= static_cast<size_t>(done);
  }
  account();
  return true;
}

long ReadSome(int fd, void* data, size_t size) {
  for (;;) {
    const long got = sys::ReadFd(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

Result<UniqueFd> OpenRegularToRead(const std::string& path, sys::FileStatus* status) {
  UniqueFd fd(sys::OpenToRead(path));
  if (!fd.valid()) return SystemError(path);
  sys::FileStatus found;
  // The kind is read from the open descriptor, so the path cannot come to name another file
  // between check and use.
  if (!sys::StatusOfFd(fd.get(), found)) return SystemError(path);
  if (found.kind != sys::FileKind::kRegular) {
    return SystemError(path, found.kind == sys::FileKind::kFolder ? EISDIR : EINVAL);
  }
  if (status != nullptr) *status = found;
  return fd;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  // The field is cleared first, so the destructor does not close the same number again after a
  // failed close.
  return sys::CloseFd(std::exchange(fd_, -1));
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0) sys::CloseFd(fd_);
  fd_ = fd;
}

Result<std::string> ReadUpTo(int fd, size_t limit, const std::string& path) {
  std::string bytes;
  char chunk[4096];
  while (bytes.size() <= limit) {
    // With limit 5, a 9-byte file yields 6 bytes, which ends the loop and shows the excess.
    const size_t ask = std::min(sizeof chunk, limit + 1 - bytes.size());
    const long got = ReadSome(fd, chunk, ask);
    if (got < 0) return SystemError(path);
    if (got == 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  return bytes;
}

}  // namespace karvelo
