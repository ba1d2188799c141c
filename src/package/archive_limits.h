// What a JAR without ZIP64 records can hold.
#pragma once

#include <cstdint>

namespace karvelo {

// Where an archive without ZIP64 records ends: every offset must stay below 4 GiB and the
// entry count must fit 16 bits. Tests may lower them.
struct ArchiveLimits {
  uint64_t maxOffset = 0xFFFFFFFEu;
  uint32_t maxEntries = 0xFFFFu;
};

}  // namespace karvelo
