// Giving a MIDlet suite a new name by rewriting the "MIDlet-Name:" lines of its manifest.
#pragma once

#include <string>

namespace karvelo {

inline constexpr const char* kMidletNameKey = "MIDlet-Name:";  // compared with letter case
inline constexpr int kManifestLineCapacity = 1000;

// The file the rewrite goes through: the manifest's path up to and including its last '.',
// then "tmp" (META-INF/MANIFEST.MF -> META-INF/MANIFEST.tmp). When that '.' is not in the
// file name, or the result would be the manifest itself, ".tmp" is appended instead, so the
// file always lies beside the manifest and never is the manifest.
std::string ManifestTempPath(const std::string& manifestPath);

// Rewrites the manifest in place: every line that starts with the key keeps its first 13
// characters and gets `name` appended; every other line is copied; every line ends in CR LF.
// The name is taken up to its first CR, LF or NUL, so it cannot add lines of its own.
// Nothing changes when the manifest cannot be opened or the temporary file not created.
void SetManifestMidletName(const std::string& manifestPath, const std::string& name);

}  // namespace karvelo
