// Why a JAR rebuild failed: what it was doing, the Error that stopped it, and the words a user
// reads for the two together.
#pragma once

#include <string>
#include <string_view>

#include "fsutil/error.h"

namespace karvelo {

enum class JarStage {
  kRefused,        // the rebuild will not make this JAR; the detail says why
  kOutputFolder,   // the output folder could not be made
  kWorkFolder,     // no work folder could be made in it
  kViewer,         // the viewer JAR could not be read as a zip archive
  kReplaces,       // the new JAR would replace a file the rebuild reads (the detail names it)
  kNewJar,         // the new JAR could not be started
  kEntry,          // the new JAR could not take an entry
  kManifestEntry,  // the viewer's manifest could not be extracted
  kManifestCut,    // the viewer's manifest was extracted only in part
  kNameOpen,       // the MIDlet name rewrite: the manifest copy could not be opened,
  kNameCreate,     //   its replacement could not be created beside it,
  kNameRead,       //   the copy could not be read,
  kNameWrite,      //   or the replacement could not be written
  kFinish,         // the new JAR could not be finished and put in place
};

struct JarFailure {
  JarStage stage = JarStage::kRefused;
  Error error;
  std::string subject;  // the output folder (folders), else the new JAR
  std::string entry;    // the entry concerned (kEntry, kManifestEntry, kManifestCut)
};

// The one line that says what failed and why, e.g. "cannot give the manifest
// META-INF/MANIFEST.MF the MIDlet name: cannot write '/out/tmp/MANIFEST.MF': File too large".
std::string DescribeJarFailure(const JarFailure& failure);

// Why JarWriter::Add or Close failed, for a warning or a failure: "write failed: <reason>" for
// a write into the archive, "cannot open '<file>': <reason>" for a source that could not be
// opened (`source`), else the detail.
std::string DescribeWriterError(const Error& error, std::string_view source = {});

// Why JarReader::ExtractCurrent made no file (`extracted` false) or a cut one (true).
std::string DescribeExtractError(const Error& error, bool extracted);

// Entry names come from the archive: control characters are shown as '?'.
std::string Printable(std::string_view text);

}  // namespace karvelo
