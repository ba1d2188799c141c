// Checks of the files a run reads, made before the run starts: the source, so that nothing is
// made for a map that cannot be cut, and the files read only at the run's end (the
// calibration file, the viewer JAR), so that a run is not cut in vain for a file it cannot use.
#pragma once

#include <optional>
#include <string>

namespace karvelo::cli {

// Why `path` cannot be read as a whole regular file ("does not exist", "is not a regular
// file", "cannot be read: Permission denied"), or nothing.
std::optional<std::string> UnreadableFileProblem(const std::string& path);

// Why `path` cannot be a source: UnreadableFileProblem's reasons, "is empty", or "is not a
// picture in a format Karvelo reads" when no decoder recognises its head. A head that no
// decoder takes but that is not the whole file is left to the run to judge.
std::optional<std::string> SourceProblem(const std::string& path);

// Why the readable regular file `path` is no zip archive (no end-of-central-directory record
// in its last 64 KiB), or nothing.
std::optional<std::string> NotZipProblem(const std::string& path);

}  // namespace karvelo::cli
