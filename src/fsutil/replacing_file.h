// A file that reaches its final name whole: written under a unique temporary name beside the
// final path and renamed over it only when complete. The final name holds the old file or the
// new one, never a part; a link or file in the way is replaced, never written through.
// Failures name the final path, the one a user knows; only ReleaseAsStream, which hands the
// temporary file over, names that.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fsutil/error.h"
#include "fsutil/file_io.h"

namespace karvelo {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  // Removes the temporary file unless it was committed.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates ".<name>.<random>.part" in the final path's folder, exclusively and never through
  // a link, with the permissions a new file gets there.
  Result<void> Create(const std::string& finalPath);
  // Writes all of `data` at the file's position.
  Result<void> Write(std::string_view data);

  int fd() const { return fd_.get(); }
  // Hands the descriptor over as a stdio stream for writing; the caller closes the stream (and
  // checks that close) before Commit. When no stream can be made the descriptor is still held.
  Result<std::FILE*> ReleaseAsStream();
  const std::string& tempPath() const { return tempPath_; }
  const std::string& finalPath() const { return finalPath_; }

  // Closes the file (when still held) and renames it over the final path. When either fails
  // the temporary file is removed.
  Result<void> Commit();
  // Renames the file over the final path now and keeps it open, for a file that grows whole
  // line by line (a list): from here on it is the final file and is never removed. When the
  // rename fails the temporary file is removed.
  Result<void> Publish();
  // Closes a published file; a close that fails may have lost what was written.
  Result<void> Close();
  // Removes the temporary file now; the final path is left as it was.
  void Discard();

 private:
  Result<void> RenameIntoPlace();
  // The failure of the call just made on the file, after the temporary file is removed.
  Error DiscardAfterFailure();

  UniqueFd fd_;
  std::string finalPath_;
  std::string tempPath_;
};

// Writes `bytes` as the whole file at `path`: under a temporary name, then renamed over it.
Result<void> WriteWholeFile(const std::string& path, std::string_view bytes);

// A new temporary path beside `finalPath`: ".<name>.<8 random hex digits>.part" in the same
// folder, the name cut to 64 bytes. What ReplacingFile writes under; also the name a folder of
// the program's own is made under before it gets its final one.
std::string TemporaryPathBeside(const std::string& finalPath);

// True when `name` (a file name, no folder) has the shape TemporaryPathBeside gives.
bool IsTemporaryName(std::string_view name);

// Removes the regular files with temporary names in `folder`: what a program killed while it
// wrote there left behind. Links, folders and every other name stay. Call only while no one
// else writes into the folder (its lock held). What cannot be removed stays; the next write of
// that name uses another temporary name.
void RemoveStaleTemporaries(const std::string& folder);
// The same among `names`, the folder's entries as listed earlier (a folder that the lock holds
// cannot be listed everywhere).
void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& names);

}  // namespace karvelo
