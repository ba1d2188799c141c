// Giving a MIDlet suite a new name by rewriting the MIDlet-Name header of its JAR manifest.
//
// The manifest format: lines end in CR LF, LF or CR; a line starting with one blank continues
// the header before it; an empty line ends a section, the first section being the main one;
// header names are compared without ASCII letter case; no line is longer than 72 bytes, its
// line end not counted. Lines are read whole, however long.
#pragma once

#include <cstddef>
#include <string>

namespace karvelo {

inline constexpr const char* kMidletNameHeader = "MIDlet-Name";
// The longest manifest line in bytes, its CR LF not counted.
inline constexpr size_t kManifestMaxLineBytes = 72;

struct [[nodiscard]] ManifestRewrite {
  bool ok = false;
  std::string failure;  // the file and the system's reason, when !ok
};

// Rewrites the manifest at `manifestPath` so that its main section names the suite `name`:
// every MIDlet-Name header of the main section, in any letter case, becomes
// "MIDlet-Name: <name>" (its continuation lines go with the old value); a main section without
// one gets it as its last header. Every other line is copied; lines longer than 72 bytes are
// folded into continuation lines (the header's value stays the same; no UTF-8 sequence is
// split); every line ends in CR LF. The name is taken up to its first CR, LF or NUL, so it
// cannot add lines of its own.
// The new manifest is written beside the old one and replaces it only when whole: on failure
// the file is as it was.
ManifestRewrite SetManifestMidletName(const std::string& manifestPath, const std::string& name);

}  // namespace karvelo
