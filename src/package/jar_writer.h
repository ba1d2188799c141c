// Writes a JAR entry by entry through minizip, with the header fields a phone insists on:
// deflate level 8 (flags 2) or stored (flags 0), version needed 20, version made by 0x0B17,
// CRC and sizes in the local header, the source file's MS-DOS time, extended timestamp extra
// fields, internal attributes 0, external attributes from the file's mode; no data
// descriptors, no ZIP64 records, no comments.
//
// Entries are deflated here and handed to minizip raw: deflating inside minizip would copy
// zlib's text detection into the internal attributes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "package/zip_handles.h"

namespace karvelo {

inline constexpr uint16_t kVersionMadeBy = 0x0B17;
inline constexpr int kDeflateLevel = 8;
// Sizes of 0xFFFFFFFF bytes and more need ZIP64 records.
inline constexpr uint64_t kLargestEntrySize = 0xFFFFFFFEu;

// Where an archive without ZIP64 records ends: every offset must stay below 4 GiB and the
// entry count must fit 16 bits. Tests may lower them.
struct ArchiveLimits {
  uint64_t maxOffset = 0xFFFFFFFEu;
  uint32_t maxEntries = 0xFFFFu;
};

class JarWriter {
 public:
  // Creates the archive, replacing a file already there. Nothing on failure, with `why`.
  static std::optional<JarWriter> Create(const std::string& path, std::string& why,
                                         ArchiveLimits limits = {});

  // Appends the whole regular file at sourcePath as one entry named entryName, every '\'
  // turned into '/'. Returns false, with nothing written, when the source cannot be opened or
  // would not fit. Returns true when the entry was written; `why` then tells whether the
  // source failed part-way (the entry holds what was read).
  bool Add(const std::string& entryName, const std::string& sourcePath, std::string& why);

  // Writes the central directory and the end record; false, with `why`, when the archive
  // could not be completed.
  bool Close(std::string& why);

 private:
  explicit JarWriter(ZipPtr zip, ArchiveLimits limits) : zip_(std::move(zip)), limits_(limits) {}

  ZipPtr zip_;
  ArchiveLimits limits_;
  uint64_t offset_ = 0;  // bytes written so far: local headers and data
  uint32_t entries_ = 0;
  bool writeFailed_ = false;
};

}  // namespace karvelo
