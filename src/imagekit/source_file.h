// The bytes of a source image, read with ordinary reads. A file that is cut short, rewritten
// or replaced while it is decoded is then an error with a cause, never a signal, and a
// decoder holds only what it has read. SourceFile reads a regular file; MemorySource serves
// bytes already in memory the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fsutil/error.h"
#include "fsutil/file_io.h"

namespace karvelo {

// Causes of a failed read, for decoders to put after their format's name.
inline constexpr const char* kSourceEndsEarlyText = "the source ends early";
inline constexpr const char* kSourceChangedText = "the source changed while it was read";
inline constexpr const char* kReadFailedText = "cannot read the source";

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The size when the source was opened.
  virtual uint64_t Size() const = 0;
  // Reads exactly `n` bytes at `offset` into `dest`. False with the cause in `error` when the
  // range passes the size at open (kSourceEndsEarlyText), when the file gives fewer bytes than
  // it held at open (kSourceChangedText), or when the read fails.
  virtual bool Read(uint64_t offset, size_t n, uint8_t* dest, std::string& error) = 0;
  // False with kSourceChangedText when the file is no longer the one opened: another size,
  // another modification time, or its path naming another file.
  virtual bool Unchanged(std::string& error) const = 0;
  // Reads all of [offset, offset + n) that lies before the size at open: min(n, what is left).
  // False on a failed read, as Read.
  bool ReadUpTo(uint64_t offset, size_t n, uint8_t* dest, size_t& got, std::string& error);
};

class SourceFile final : public ByteSource {
 public:
  // Opens the regular file at `path` (O_NONBLOCK: a FIFO or device is refused without
  // waiting for a writer). Fails, naming `path`, when it cannot be opened (kSystem), is not a
  // regular file (kRefused), or is empty (kFormat).
  Result<void> Open(const std::string& path);
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, size_t n, uint8_t* dest, std::string& error) override;
  bool Unchanged(std::string& error) const override;

 private:
  UniqueFd fd_;
  std::string path_;
  uint64_t size_ = 0;
  uint64_t volume_ = 0;
  uint64_t fileId_ = 0;
  int64_t mtimeSeconds_ = 0;
  int64_t mtimeNanos_ = 0;
};

class MemorySource final : public ByteSource {
 public:
  // `bytes` outlive the source.
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, size_t n, uint8_t* dest, std::string& error) override;
  bool Unchanged(std::string&) const override { return true; }

 private:
  std::span<const uint8_t> bytes_;
};

// Reads the first min(size, `limit`) bytes, or the whole source with `limit` 0 (its size must
// fit in memory). False with the cause.
bool ReadHead(ByteSource& source, size_t limit, std::vector<uint8_t>& bytes, std::string& error);

// Reads a source front to back through a small buffer, for decoders that take their input a
// few bytes at a time.
class SourceCursor {
 public:
  explicit SourceCursor(ByteSource& source, uint64_t offset = 0)
      : source_(&source), position_(offset) {}

  // The next `n` bytes into `dest`. False with the cause when they are not all there.
  bool Read(uint8_t* dest, size_t n, std::string& error);
  // The next byte. False with the cause at the end of the source.
  bool Next(uint8_t& byte, std::string& error) {
    if (at_ < filled_) {
      byte = buffer_[at_++];
      ++position_;
      return true;
    }
    return Read(&byte, 1, error);
  }
  uint64_t Position() const { return position_; }
  bool AtEnd() const { return position_ >= source_->Size(); }
  // Continues from `offset`; the buffer is dropped.
  void Seek(uint64_t offset) {
    position_ = offset;
    at_ = filled_ = 0;
  }

 private:
  static constexpr size_t kBufferSize = size_t{64} << 10;
  ByteSource* source_;
  uint64_t position_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0;
  size_t filled_ = 0;
};

}  // namespace karvelo
