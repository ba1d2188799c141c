// Giving a MIDlet suite a new name by rewriting the "MIDlet-Name:" lines of its manifest.
#pragma once

#include <cstddef>
#include <string>

namespace karvelo {

inline constexpr const char* kMidletNameKey = "MIDlet-Name:";  // compared with letter case
inline constexpr int kManifestLineCapacity = 1000;
// The longest manifest line in bytes, its CR LF not counted.
inline constexpr size_t kManifestMaxLineBytes = 72;

// The file the rewrite goes through: the manifest's path up to and including its last '.',
// then "tmp" (META-INF/MANIFEST.MF -> META-INF/MANIFEST.tmp). When that '.' is not in the
// file name, or the result would be the manifest itself, ".tmp" is appended instead, so the
// file always lies beside the manifest and never is the manifest.
std::string ManifestTempPath(const std::string& manifestPath);

// Rewrites the manifest in place: every header whose line starts with the key becomes
// "MIDlet-Name: <name>", folded into lines of at most 72 bytes (continuations start with a
// blank; no UTF-8 sequence is split), and the old header's continuation lines are dropped;
// every other line is copied; every line ends in CR LF. The name is taken up to its first CR,
// LF or NUL, so it cannot add lines of its own.
// Nothing changes when the manifest cannot be opened or the temporary file not created.
void SetManifestMidletName(const std::string& manifestPath, const std::string& name);

}  // namespace karvelo
