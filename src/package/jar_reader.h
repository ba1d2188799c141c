// Reads a viewer JAR through minizip: entry count, entries in central-directory order, and
// extraction of one entry at a time into a file. Extraction streams in chunks, so memory stays
// small whatever an entry claims; its output is bounded by the entry's declared size.
//
// The entries are those of the central directory, walked record by record over the bytes the
// end record gives it; the end record's own count is only checked against them. A directory
// whose records do not fill it exactly, or that holds fewer entries than the end record
// counts, is damaged and refused; one that holds more (a count written modulo 65536, or left
// at 0) is read whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fsutil/error.h"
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
  // Opens a regular file that holds a zip archive. A file of another kind is refused
  // (kRefused, "not a regular file"); one that holds no zip archive, or a damaged one, is a
  // kFormat error whose detail completes "'<path>' is ...".
  static Result<JarReader> Open(const std::string& path);

  // The entries in the central directory.
  uint64_t EntryCount() const { return count_; }
  // Why the end record's count was not taken, when the directory holds more than it counts
  // for a reason other than the 16-bit field; empty otherwise.
  const std::string& CountNote() const { return countNote_; }
  // Moves to the first entry, or to the one after the current; false when there is none or
  // the central directory is damaged.
  bool First();
  bool Next();
  // The current entry's record; false when it cannot be read.
  bool Current(JarEntry& entry);
  // Writes the current entry's bytes into a newly created file at `path` (a file there is
  // replaced) with the entry's modification time. An Error when no file was made; otherwise
  // the file is there, and holds what could be read when the data failed part-way: the
  // value then holds why.
  Result<std::optional<Error>> ExtractCurrent(const JarEntry& entry, const std::string& path);

 private:
  JarReader(UnzPtr unz, uint64_t first, uint64_t end, uint64_t count)
      : unz_(std::move(unz)), first_(first), end_(end), count_(count) {}
  // Makes the record at `at` (as the directory's offsets count) the current entry.
  bool MoveTo(uint64_t at);
  // Copies the open current entry's data into `fd`; why it stopped short, when it did.
  std::optional<Error> CopyCurrentData(int fd, const JarEntry& entry, const std::string& path);

  UnzPtr unz_;
  uint64_t first_ = 0;  // the directory's first record and its end
  uint64_t end_ = 0;
  uint64_t next_ = 0;   // the record after it
  uint64_t count_ = 0;
  std::string countNote_;
  std::vector<char> name_;
  std::vector<unsigned char> extra_;
};

}  // namespace karvelo
