// Copying one file over another without ever destroying the source.
#pragma once

#include <string>

namespace karvelo {

struct CopyResult {
  bool ok = false;
  bool sameFile = false;  // `from` and `to` are one file: nothing was copied
  std::string reason;     // why not, when !ok
  std::string path;       // the file that failed: `from` when reading, `to` when writing
};

// Copies the regular file `from` to `to`, replacing what is there. The bytes go to a
// temporary file next to `to` that is then renamed over it, so `to` is either the old file or
// the complete copy. When both paths name the same file (however spelled, through links too)
// nothing is touched.
CopyResult CopyFileReplacing(const std::string& from, const std::string& to);

}  // namespace karvelo
