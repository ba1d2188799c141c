// Writes a JAR entry by entry through minizip, with the header fields a phone insists on:
// deflate level 8 (flags 2) or stored (flags 0), version needed 20, version made by 0x0B17,
// CRC and sizes in the local header, the source file's MS-DOS time, extended timestamp extra
// fields, internal attributes 0, external attributes from the file's mode; no data
// descriptors, no ZIP64 records, no comments.
//
// Entries are deflated here and handed to minizip raw: deflating inside minizip would copy
// zlib's text detection into the internal attributes.
//
// The archive is written under a temporary name beside its final path, through a descriptor
// opened here (minizip never opens a path), and renamed over the final path by Close only when
// complete. A writer dropped unclosed removes its temporary file; the final path is untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fsutil/error.h"
#include "package/archive_limits.h"
#include "package/zip_handles.h"

namespace karvelo {

inline constexpr uint16_t kVersionMadeBy = 0x0B17;
inline constexpr int kDeflateLevel = 8;
// Sizes of 0xFFFFFFFF bytes and more need ZIP64 records.
inline constexpr uint64_t kLargestEntrySize = 0xFFFFFFFEu;

struct JarOutput;  // the temporary file the archive goes into

// The name an entry gets in the archive: up to a first NUL, every '\' turned into '/'.
std::string JarEntryName(std::string_view name);

// Failures name the file concerned: a source that cannot be opened names itself, a write into
// the archive the temporary file, the rename into place the final path.
class JarWriter {
 public:
  // Starts the archive that is to replace whatever is at `path` (a file or link there is
  // replaced at Close, never written through).
  static Result<JarWriter> Create(const std::string& path, ArchiveLimits limits = {});
  // Without a successful Close the temporary file is removed and `path` stays as it was.
  ~JarWriter();
  JarWriter(JarWriter&& other) noexcept;
  JarWriter& operator=(JarWriter&&) = delete;

  // Appends the whole regular file at sourcePath as one entry named JarEntryName(entryName).
  // Fails, with nothing written, when the source cannot be opened, when the entry does not
  // fit the limits (kLimit), or when writing failed; Failed() tells the last two apart. The
  // value tells whether the source was read to its end (false: the entry holds what was read).
  Result<bool> Add(const std::string& entryName, const std::string& sourcePath);

  // True once an entry was refused for the archive's limits or a write failed: the archive
  // lacks an entry it was asked to hold.
  bool Failed() const { return refusedForLimits_ || writeFailed_; }

  // Writes the central directory and the end record, then puts the archive at its final path;
  // when that fails the final path is untouched.
  Result<void> Close();

 private:
  JarWriter(std::unique_ptr<JarOutput> output, ZipPtr zip, ArchiveLimits limits);
  // A write into the archive that failed, with the system's reason when one is known.
  Error WriteFailure() const;
  // Refuses an entry of `size` bytes that the archive's limits cannot take.
  std::optional<Error> LimitProblem(const std::string& sourcePath, uint64_t entryBytes,
                                    uint64_t size) const;

  std::unique_ptr<JarOutput> output_;  // before zip_: minizip writes into it until zip_ is closed
  ZipPtr zip_;
  ArchiveLimits limits_;
  uint64_t offset_ = 0;  // bytes written so far: local headers and data
  uint32_t entries_ = 0;
  bool writeFailed_ = false;
  bool refusedForLimits_ = false;
};

}  // namespace karvelo
