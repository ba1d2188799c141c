// The tile list file while a run writes it: made anew under a temporary name and put in place
// empty at once (a link in its place is replaced, not followed), then grown line by line as
// tiles are finished. It never ends in a cut line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fsutil/replacing_file.h"

namespace karvelo {

class ListFile {
 public:
  // Creates the file, replacing one of that name. 0 with errno set on failure.
  int Create(const std::string& path);
  // Writes the text and CR LF. 0 with errno set when not everything was written; the file is
  // then cut back to its last whole line.
  int WriteLine(std::string_view text);
  // Bytes written so far.
  int64_t Size() const { return size_; }
  // 0 with errno set when the file could not be closed cleanly.
  int Close();
  bool IsOpen() const { return file_.fd() >= 0; }

 private:
  ReplacingFile file_;
  int64_t size_ = 0;
};

}  // namespace karvelo
