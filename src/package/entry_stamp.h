// What an archive entry records about its source file: MS-DOS time and date, the extended
// timestamp extra fields and the file attributes.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>

#include "fsutil/file_system.h"

namespace karvelo {

inline constexpr uint16_t kExtendedTimestampId = 0x5455;
inline constexpr size_t kLocalTimestampFieldSize = 17;   // id, size 13, flags, 3 times
inline constexpr size_t kCentralTimestampFieldSize = 9;  // id, size 5, flags, mtime

struct EntryStamp {
  int64_t modified = 0;  // seconds since 1970-01-01 00:00 UTC
  int64_t accessed = 0;
  int64_t created = 0;  // birth time where the file system keeps one, else `modified`
  bool readOnly = false;  // the owner cannot write the file

  uint32_t DosDateTime() const;
  uint32_t ExternalAttributes() const;
  std::array<uint8_t, kLocalTimestampFieldSize> LocalExtraField() const;
  std::array<uint8_t, kCentralTimestampFieldSize> CentralExtraField() const;
};

// The stamp of a file from its status (the birth time where the file system keeps one).
EntryStamp StampOf(const sys::FileStatus& status);

// MS-DOS time (low 16 bits) and date (high 16 bits) of a moment in local time, two-second
// resolution, clamped to the years the format can hold (1980 to 2107).
uint32_t DosDateTimeOf(int64_t secondsSinceEpoch);
// The moment that a local MS-DOS time and date stand for.
int64_t SecondsOfDosDateTime(uint32_t dosDateTime);

}  // namespace karvelo
