// The tile list file while a run writes it: created anew, written line by line, closed once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fsutil/file_io.h"

namespace karvelo {

class ListFile {
 public:
  ListFile() = default;
  ~ListFile();
  ListFile(const ListFile&) = delete;
  ListFile& operator=(const ListFile&) = delete;

  // Creates the file, replacing one of that name. 0 with errno set on failure.
  int Create(const std::string& path);
  // Writes the text and CR LF. 0 with errno set when not everything was written.
  int WriteLine(std::string_view text);
  // Bytes written so far.
  int64_t Size() const { return size_; }
  // Cuts the file back to `size` bytes, dropping what was written after that point.
  int Truncate(int64_t size);
  // 0 with errno set when the file could not be closed cleanly.
  int Close();
  bool IsOpen() const { return fd_.valid(); }

 private:
  UniqueFd fd_;
  int64_t size_ = 0;
};

}  // namespace karvelo
