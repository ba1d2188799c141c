// Giving a MIDlet suite a new name by rewriting the MIDlet-Name header of its JAR manifest.
//
// The manifest format: lines end in CR LF, LF or CR; a line starting with one blank continues
// the header before it; an empty line ends a section, the first section being the main one;
// header names are compared without ASCII letter case; no line is longer than 72 bytes, its
// line end not counted. Lines are read whole, however long.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "fsutil/error.h"
#include "fsutil/replacing_file.h"

namespace karvelo {

inline constexpr const char* kMidletNameHeader = "MIDlet-Name";
// The longest manifest line in bytes, its CR LF not counted.
inline constexpr size_t kManifestMaxLineBytes = 72;

// The physical lines of an open manifest, each whole however long, without its line end. CR
// LF, a lone LF and a lone CR each end a line, so no character of the next line is lost.
class ManifestLines {
 public:
  // Reads from `fd`, which stays open; `path` is named when a read fails.
  ManifestLines(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  // The next line; false at the end of the file or when a read fails (status() tells).
  bool Next(std::string& line);
  const Result<void>& status() const { return status_; }

 private:
  bool Fill();

  int fd_;
  std::string path_;
  std::string buffer_;
  size_t at_ = 0;
  bool skipLf_ = false;
  Result<void> status_;
};

// The value a MIDlet-Name header gets for the name `name`: the name up to its first CR, LF or
// NUL, so that it cannot add lines of its own. What the manifest and the JAD both write.
std::string MidletNameValue(std::string_view name);

// Copies `lines` into `target` so that the main section names the suite `name`: every
// MIDlet-Name header of the main section, in any letter case, becomes "MIDlet-Name: <name>"
// (its continuation lines go with the old value); a main section without one gets it as its
// last header. Every other line is copied; lines longer than 72 bytes are folded into
// continuation lines (the header's value stays the same; no UTF-8 sequence is split); every
// line ends in CR LF. The name is taken as MidletNameValue gives it. Fails when a write fails; a failed read ends the copy early, and
// `lines.status()` then tells it.
Result<void> CopyWithMidletName(ManifestLines& lines, const std::string& name,
                                ReplacingFile& target);

// What names a MIDlet suite and its release: the main section's MIDlet-Name, MIDlet-Version
// and MIDlet-Vendor, each as its first header gives it (continuation lines joined, blanks
// around the value dropped); nothing for a header the section lacks.
struct SuiteIdentity {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> vendor;
};

// The longest identity value kept, in bytes; the rest of a longer one is dropped.
inline constexpr size_t kMostIdentityValueBytes = 4096;

// Reads the suite's identity from the main section of `lines`; a failed read ends it early,
// and `lines.status()` then tells it.
SuiteIdentity ReadSuiteIdentity(ManifestLines& lines);

// Where a rewrite of the manifest failed.
enum class ManifestRewriteStep { kOpen, kCreate, kRead, kWrite };

// Rewrites the manifest at `manifestPath` as CopyWithMidletName does. The new manifest is
// written beside the old one and replaces it only when whole: on failure the file is as it
// was, and `failedStep`, when given, says where it failed.
Result<void> SetManifestMidletName(const std::string& manifestPath, const std::string& name,
                                   ManifestRewriteStep* failedStep = nullptr);

}  // namespace karvelo
