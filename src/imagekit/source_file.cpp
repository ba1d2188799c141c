/*
 * Gives bounds-checked reads at any offset from an open file or from memory, and sequential reads
 * on top of them. SourceFile records size, identity and modification time at Open; Read checks
 * ranges against that size, and Unchanged compares the file with the record afterwards.
 * SourceCursor and ReadHead work through the ByteSource calls alone. Failures return false with
 * the reason in `error`.
 */
#include "imagekit/source_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "fsutil/file_system.h"

namespace karvelo {

// Clamps the request to what the source holds: at offset 90 of 100 bytes, asking for 64 gives got
// = 10. At or past the end it succeeds with got = 0 and never calls Read.
bool ByteSource::ReadUpTo(uint64_t offset, size_t n, uint8_t* dest, size_t& got,
                          std::string& error) {
  const uint64_t size = Size();
  got = offset < size ? static_cast<size_t>(std::min<uint64_t>(n, size - offset)) : 0;
  return got == 0 || Read(offset, got, dest, error);
}

namespace {

// The failure of a call on `path` that set errno: the system's words after `what`.
Error OpenFailure(const std::string& path, const char* what) {
  Error error = SystemError(path);
  error.detail = std::string(what) + ErrnoText(error.systemError);
  return error;
}

}  // namespace

Result<void> SourceFile::Open(const std::string& path) {
  fd_.Reset(sys::OpenToRead(path));
  if (!fd_.valid()) return OpenFailure(path, "cannot open the file: ");
  sys::FileStatus info;
  // Asked of the descriptor, not the path, so the record describes the very file that will be
  // read.
  if (!sys::StatusOfFd(fd_.get(), info)) return OpenFailure(path, "cannot read the file: ");
  if (info.kind != sys::FileKind::kRegular) {
    return MakeError(ErrorCode::kRefused, path, "not a regular file");
  }
  if (info.size == 0) return MakeError(ErrorCode::kFormat, path, "the file is empty");
  path_ = path;
  size_ = info.size;
  volume_ = info.volume;
  fileId_ = info.fileId;
  mtimeSeconds_ = info.modifiedSeconds;
  mtimeNanos_ = info.modifiedNanos;
  return Ok();
}

bool SourceFile::Read(uint64_t offset, size_t n, uint8_t* dest, std::string& error) {
  // Written as a subtraction because offset + n could wrap; the first test keeps size_ - offset
  // from going below zero.
  if (offset > size_ || n > size_ - offset) {
    error = kSourceEndsEarlyText;
    return false;
  }
  // One call may deliver fewer bytes than asked, so the loop advances by what came. After a
  // failure `dest` may be partly filled.
  while (n > 0) {
    const size_t ask = std::min<size_t>(n, size_t{1} << 30);
    const long got = sys::ReadAt(fd_.get(), dest, ask, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::string(kReadFailedText) + ": " + ErrnoText(errno);
      return false;
    }
    if (got == 0) {  // the file is shorter than it was at open
      error = kSourceChangedText;
      return false;
    }
    dest += got;
    offset += static_cast<uint64_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool SourceFile::Unchanged(std::string& error) const {
  sys::FileStatus now;
  sys::FileStatus named;
  // The descriptor shows changes made in place; the path shows whether the name now leads to
  // another file. A status call that fails counts as a change.
  const bool same = sys::StatusOfFd(fd_.get(), now) && now.size == size_ &&
                    now.modifiedSeconds == mtimeSeconds_ && now.modifiedNanos == mtimeNanos_ &&
                    sys::StatusOfPath(path_, named) && named.volume == volume_ &&
                    named.fileId == fileId_;
  if (!same) error = kSourceChangedText;
  return same;
}

bool MemorySource::Read(uint64_t offset, size_t n, uint8_t* dest, std::string& error) {
  if (offset > bytes_.size() || n > bytes_.size() - offset) {
    error = kSourceEndsEarlyText;
    return false;
  }
  // An empty buffer may have a null data pointer, which memcpy must not get even for zero bytes.
  if (n != 0) std::memcpy(dest, bytes_.data() + offset, n);
  return true;
}

bool ReadHead(ByteSource& source, size_t limit, std::vector<uint8_t>& bytes, std::string& error) {
  const uint64_t size = source.Size();
  // A limit of 0 means the whole file, so only then can the size exceed what size_t holds.
  if (limit == 0 && size > std::numeric_limits<size_t>::max() / 2) {
    error = "the file is too large";
    return false;
  }
  const size_t n = limit == 0 ? static_cast<size_t>(size)
                              : static_cast<size_t>(std::min<uint64_t>(size, limit));
  try {
    bytes.resize(n);
  } catch (const std::bad_alloc&) {
    error = "out of memory for the file";
    return false;
  }
  return source.Read(0, n, bytes.data(), error);
}

bool SourceCursor::Read(uint8_t* dest, size_t n, std::string& error) {
  while (n > 0) {
    if (at_ == filled_) {
      // The buffer is drained here, so position_ is exactly where the source continues. Leaving
      // at_ equal to filled_ makes the next small read refill from the new position.
      if (n >= kBufferSize) {  // a large read goes straight to its destination
        if (!source_->Read(position_, n, dest, error)) return false;
        position_ += n;
        return true;
      }
      if (buffer_.empty()) buffer_.resize(kBufferSize);
      size_t got = 0;
      if (!source_->ReadUpTo(position_, kBufferSize, buffer_.data(), got, error)) return false;
      if (got == 0) {
        error = kSourceEndsEarlyText;
        return false;
      }
      at_ = 0;
      filled_ = got;
    }
    // With 10 bytes buffered and 30 wanted, this takes 10 and the next round fetches the other 20.
    const size_t take = std::min(n, filled_ - at_);
    std::memcpy(dest, buffer_.data() + at_, take);
    at_ += take;
    position_ += take;
    dest += take;
    n -= take;
  }
  return true;
}

}  // namespace karvelo
