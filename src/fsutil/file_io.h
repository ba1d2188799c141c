// Small helpers over file descriptors and paths that every layer shares: one rule each for
// joining a path, telling whether two paths name one file, writing in full and naming an errno.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "fsutil/error.h"

namespace karvelo {

namespace sys {
struct FileStatus;
}

// The operating system's text for an errno value ("No such file or directory").
std::string ErrnoText(int error);

// `folder` + separator + `name`; no separator is added when `folder` is empty or already ends
// with one ('/' counts on every platform).
std::string JoinPath(std::string_view folder, std::string_view name);

// True when both paths exist and name the same file, however spelled (links, "./", ...).
bool IsSameFile(const std::string& a, const std::string& b);

// Writes all `size` bytes, retrying after interruptions. False with errno set when a write
// fails (ENOSPC when the system took no byte without saying why). `written`, when given,
// receives the bytes that did go out.
bool WriteAll(int fd, const void* data, size_t size, size_t* written = nullptr);

// Reads up to `size` bytes, retrying after interruptions; -1 with errno set on failure.
long ReadSome(int fd, void* data, size_t size);

// Owns one file descriptor and closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor now; 0 on success, -1 with errno set (as close(2)).
  int Close();
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Opens an existing regular file for reading. A FIFO does not block the open; it, a folder and
// a device are refused (EINVAL, EISDIR), since reading them could block or never end. The
// file's status at the open goes to `status` when given.
Result<UniqueFd> OpenRegularToRead(const std::string& path, sys::FileStatus* status = nullptr);

// What is left of the open file `fd`, up to `limit` + 1 bytes: one more than the limit tells a
// file larger than it. A failed read gives the system's words for `path`.
Result<std::string> ReadUpTo(int fd, size_t limit, const std::string& path);

}  // namespace karvelo
