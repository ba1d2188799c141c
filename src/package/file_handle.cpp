/*
 * Reads, writes and positions one file through its descriptor, reporting results as numbers. An
 * object owns at most one descriptor, with -1 for none: Open, CreateEmpty and move assignment
 * close the old one before they take another. Read, Write, ReadLine and Seek share the
 * descriptor's file position, while PeekAt leaves it alone. ReadLine reads ahead in chunks and
 * then seeks back to the start of the next line, so it needs a file that can seek.
 */
#include "package/file_handle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"

namespace karvelo {
namespace {

constexpr char kCR = 13;
constexpr char kLF = 10;

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ >= 0) sys::CloseFd(fd_);
}

// The source is left with -1, so its destructor cannot close the descriptor that moved here.
FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the object's own file.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int32_t FileHandle::Open(const std::string& path) {
  // The old file goes even when the new open fails; the object then holds none.
  Close();
  // A FIFO does not block the open; it is refused below like any non-file.
  const int fd = sys::OpenToRead(path);
  if (fd < 0) return 0;
  sys::FileStatus st;
  if (!sys::StatusOfFd(fd, st) || st.kind != sys::FileKind::kRegular) {
    const int reason = st.kind == sys::FileKind::kFolder ? EISDIR : EINVAL;
    // Closed before errno is set, because the close may change errno itself.
    sys::CloseFd(fd);
    errno = reason;  // callers report errno; say why a non-file was refused
    return 0;
  }
  fd_ = fd;
  return 1;
}

int32_t FileHandle::CreateEmpty(const std::string& path, int32_t access) {
  Close();
  switch (access) {
    case kRead:
      fd_ = sys::CreateEmptied(path, sys::Access::kRead);
      break;
    case kWrite:
      fd_ = sys::CreateEmptied(path, sys::Access::kWrite);
      break;
    case kReadWrite:
      fd_ = sys::CreateEmptied(path, sys::Access::kReadWrite);
      break;
    // An unknown access creates nothing, but the file held before is already closed.
    default:
      return 0;
  }
  return fd_ >= 0 ? 1 : 0;
}

int32_t FileHandle::Close() {
  if (fd_ < 0) return 0;
  // fd_ is cleared whatever the close reports: the system may hand the same number to another
  // file, which a second close would hit.
  const int result = sys::CloseFd(std::exchange(fd_, -1));
  return result == 0 ? 1 : 0;
}

int32_t FileHandle::Read(void* buffer, int32_t count) {
  if (fd_ < 0 || buffer == nullptr || count <= 0) return 0;
  auto* out = static_cast<char*>(buffer);
  int32_t done = 0;
  // One read may give less than asked, so it goes on until `count` bytes are there or a read gives
  // none. A failure midway looks like the end: the bytes so far are returned.
  while (done < count) {
    const long got = ReadSome(fd_, out + done, static_cast<size_t>(count - done));
    if (got <= 0) break;
    done += static_cast<int32_t>(got);
  }
  return done;
}

int32_t FileHandle::Write(const void* bytes, int32_t count) {
  if (fd_ < 0 || bytes == nullptr || count <= 0) return 0;
  // WriteAll's own result is dropped; a failure shows as a return value below `count`.
  size_t done = 0;
  (void)WriteAll(fd_, bytes, static_cast<size_t>(count), &done);
  return static_cast<int32_t>(done);
}

int32_t FileHandle::WriteString(const char* text) {
  if (fd_ < 0 || text == nullptr) return 0;
  const size_t length = std::strlen(text);
  size_t done = 0;
  while (done < length) {
    // Write takes a 32-bit count, so a long text goes in pieces of at most 1 GiB.
    const int32_t chunk = static_cast<int32_t>(std::min<size_t>(length - done, 1u << 30));
    const int32_t put = Write(text + done, chunk);
    // Pieces written before the failure stay in the file.
    if (put != chunk) return 0;
    done += static_cast<size_t>(put);
  }
  return 1;
}

int FileHandle::PeekAt(int64_t position) const {
  unsigned char byte = 0;
  for (;;) {
    const long got = sys::ReadAt(fd_, &byte, 1, static_cast<uint64_t>(position));
    if (got < 0 && errno == EINTR) continue;
    // The byte is unsigned, so 0xFF comes back as 255 and not as the -1 for "none".
    return got == 1 ? byte : -1;
  }
}

int32_t FileHandle::ReadLine(char* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity < 0) return 0;
  buffer[0] = '\0';
  if (fd_ < 0) return 0;
  // Read will move the position past the line, so the start is kept to work out where the next
  // line begins.
  const int64_t lineStart = Tell();
  int32_t filled = 0;
  for (;;) {
    // With capacity 450 the reads ask for 200, 200 and 50 bytes.
    const int32_t want = std::min(kLineReadChunk, capacity - filled);
    const int32_t got = Read(buffer + filled, want);
    for (int32_t i = filled; i < filled + got; ++i) {
      if (buffer[i] != kCR && buffer[i] != kLF) continue;
      // Resume after the line end: CR LF counts as one; a lone CR or LF is one byte, so the
      // next line keeps its first character.
      int64_t next = lineStart + i + 1;
      // The LF is looked up in the file because the CR may be the last byte of this chunk. For
      // "ab\r\n" starting at 100, i is 2, next is 103 and, with the LF found there, 104.
      if (buffer[i] == kCR && PeekAt(next) == kLF) ++next;
      buffer[i] = '\0';
      Seek(next, kFromStart);
      return i;
    }
    filled += got;
    // `filled` can equal `capacity`, which is why the buffer needs one byte more.
    buffer[filled] = '\0';
    if (filled >= capacity) {
      // A line cut right before its end keeps its line end: pass over it, so that the cut
      // does not turn into an extra empty line.
      const int64_t next = lineStart + filled;
      const int byte = PeekAt(next);
      if (byte == kLF) {
        Seek(next + 1, kFromStart);
      } else if (byte == kCR) {
        Seek(PeekAt(next + 1) == kLF ? next + 2 : next + 1, kFromStart);
      }
      return filled;
    }
    // The last line may have no line end. A read that gives nothing must stop the loop too, or a
    // failing file would keep it running. An empty line and the end of the file both return 0;
    // IsAtEnd, asked before the call, tells them apart.
    if (got == 0 || IsAtEnd()) return filled;
  }
}

int32_t FileHandle::IsAtEnd() const {
  if (fd_ < 0) return 1;
  // The size is asked for afresh, so a file that grows is no longer at its end. If the size cannot
  // be had it counts as 0, which means at the end.
  return Tell() >= GetSize() ? 1 : 0;
}

int64_t FileHandle::Seek(int64_t distance, int32_t origin) {
  if (fd_ < 0) return -1;
  int whence = SEEK_SET;
  switch (origin) {
    case kFromStart:
      whence = SEEK_SET;
      break;
    case kFromCurrent:
      whence = SEEK_CUR;
      break;
    case kFromEnd:
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  const int64_t at = sys::SeekFd(fd_, distance, whence);
  return at < 0 ? -1 : at;
}

int64_t FileHandle::Tell() const {
  if (fd_ < 0) return 0;
  // A move by 0 from the current place only reports the position; a failure gives 0 as well.
  const int64_t at = sys::SeekFd(fd_, 0, SEEK_CUR);
  return at < 0 ? 0 : at;
}

int64_t FileHandle::GetSize() const {
  if (fd_ < 0) return 0;
  sys::FileStatus st;
  if (!sys::StatusOfFd(fd_, st)) return 0;
  return static_cast<int64_t>(st.size);
}

}  // namespace karvelo
