// Checks of the files a run reads only at its end (the calibration file, the viewer JAR), made
// before the run starts, so that a run is not cut in vain for a file it cannot use.
#pragma once

#include <optional>
#include <string>

namespace karvelo::cli {

// Why `path` cannot be read as a whole regular file ("does not exist", "is not a regular
// file", "cannot be read: Permission denied"), or nothing.
std::optional<std::string> UnreadableFileProblem(const std::string& path);

// Why the readable regular file `path` is no zip archive (no end-of-central-directory record
// in its last 64 KiB), or nothing.
std::optional<std::string> NotZipProblem(const std::string& path);

}  // namespace karvelo::cli
