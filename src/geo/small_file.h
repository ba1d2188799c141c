// Small text files read whole: world files, .prj files, CRS definitions and calibration files,
// each a few KB. A larger file is not one of them and is refused before it is read.
#pragma once

#include <cstddef>
#include <string>

#include "fsutil/error.h"

namespace karvelo {

// 64 KiB: far above any of these files.
inline constexpr size_t kSmallFileLimit = size_t{64} << 10;

// The bytes of the regular file `path`; fails with the system's words, or (kLimit) when it
// holds more than `limit` bytes.
Result<std::string> ReadSmallFile(const std::string& path, size_t limit = kSmallFileLimit);

}  // namespace karvelo
