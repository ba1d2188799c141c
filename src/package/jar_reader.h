// Reads a viewer JAR through minizip: entry count, entries in central-directory order, and
// extraction of one entry at a time into a file. Extraction streams in chunks, so memory stays
// small whatever an entry claims; its output is bounded by the entry's declared size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/zip_handles.h"

namespace karvelo {

struct JarEntry {
  std::string name;           // as stored, up to a first NUL; not cleaned up
  int64_t modified = 0;       // the extended timestamp when present, else the MS-DOS time
  uint64_t size = 0;          // declared uncompressed size
  uint64_t packedSize = 0;    // declared compressed size
  bool encrypted = false;
};

class JarReader {
 public:
  // Opens a regular file that holds a zip archive; nothing, with `why`, otherwise.
  static std::optional<JarReader> Open(const std::string& path, std::string& why);

  // The entries in the central directory; past 65535 without ZIP64 records, as walked.
  uint64_t EntryCount() const { return count_; }
  // Moves to the first entry, or to the one after the current; false when there is none or
  // the central directory is damaged.
  bool First();
  bool Next();
  // The current entry's record; false when it cannot be read.
  bool Current(JarEntry& entry);
  // Writes the current entry's bytes into a newly created file at `path` (a file there is
  // replaced) with the entry's modification time. False, with `why`, when no file was made;
  // true with `why` set when the data failed part-way (the file holds what was read).
  bool ExtractCurrent(const JarEntry& entry, const std::string& path, std::string& why);

 private:
  explicit JarReader(UnzPtr unz, uint64_t count) : unz_(std::move(unz)), count_(count) {}

  UnzPtr unz_;
  uint64_t count_ = 0;
  std::vector<char> name_;
  std::vector<unsigned char> extra_;
};

}  // namespace karvelo
