// Copying one file over another without ever destroying the source.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace karvelo {

struct CopyResult {
  bool ok = false;
  bool sameFile = false;  // `from` and `to` are one file: nothing was copied
  bool stopped = false;   // ended on request; `to` is as it was
  std::string reason;     // why not, when !ok and !stopped
  std::string path;       // the file that failed: `from` when reading, `to` when writing
};

// Copies the regular file `from` to `to`, replacing what is there. The bytes go to a
// temporary file next to `to` that is then renamed over it, so `to` is either the old file or
// the complete copy. When both paths name the same file (however spelled, through links too)
// nothing is touched. A file longer than `limit` bytes (it may grow after a check) is refused
// without reading past the limit, and `stop`, when given, is asked between chunks.
CopyResult CopyFileReplacing(const std::string& from, const std::string& to, uint64_t limit,
                             const std::atomic<bool>* stop = nullptr);

}  // namespace karvelo
