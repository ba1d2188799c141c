// A whole file mapped read-only into memory for decoding; unmapped when the owner goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace karvelo {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the regular file at `path`. False with a short cause in `error` when it cannot be
  // opened, is not a regular file (a FIFO is refused at once, without waiting for a writer),
  // is empty, or cannot be mapped.
  bool Open(const std::string& path, std::string& error);
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Tells the system that the bytes of `file` before `consumed` will not be read again, so that a
// decoder streaming through a large mapped file does not hold the whole file in memory beside
// the bitmap it fills. Only a hint: the bytes stay readable (they come back from the file, or
// stay where they are when `file` is ordinary memory).
void ReleaseConsumed(std::span<const uint8_t> file, const uint8_t* consumed);

}  // namespace karvelo
