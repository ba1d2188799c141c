// The JAD that describes a viewer JAR, brought in step with a rebuilt JAR.
//
// The subset taken: UTF-8 text (a leading byte order mark is kept), lines ending in CR LF, LF
// or CR, the last one perhaps without; each line either blank (spaces and tabs at most) or an
// attribute: a name without blanks or control characters, a colon, blanks, the value. Unlike
// a manifest a JAD has no continuation lines. Anything else (another line, a control character
// other than a tab, bytes that are not UTF-8, no attribute at all) makes the text no JAD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsutil/error.h"
#include "package/manifest.h"

namespace karvelo {

// JADs are a few hundred bytes; a larger file is not read.
inline constexpr size_t kMostJadBytes = 64 * 1024;

inline constexpr const char* kJarSizeAttribute = "MIDlet-Jar-Size";
inline constexpr const char* kJarUrlAttribute = "MIDlet-Jar-URL";

// What the rebuilt JAR is.
struct NewJar {
  uint64_t size = 0;
  std::string fileName;    // the JAR's file name, no folder
  std::string midletName;  // the name given to the suite; empty: the JAD's is kept
  // The new JAR's manifest identity; nothing when it has no manifest to compare with.
  std::optional<SuiteIdentity> manifest;
};

// An identity attribute on which the JAD and the JAR's manifest disagree; a missing one is
// nothing.
struct JadMismatch {
  std::string attribute;  // "MIDlet-Version"
  std::optional<std::string> jad;
  std::optional<std::string> manifest;
};

struct JadRewrite {
  std::string text;  // the new JAD
  // The required attributes the JAD lacked, added at its end in this order: MIDlet-Name (with
  // a new name only), MIDlet-Jar-URL, MIDlet-Jar-Size.
  std::vector<std::string> added;
  std::vector<JadMismatch> mismatches;  // of the new JAD with the JAR's manifest
};

// The JAD `jad` for the JAR `jar`: every line kept in order with its own spelling, but the
// values of these attributes (their names compared without ASCII letter case, every
// occurrence):
// - MIDlet-Jar-Size becomes the JAR's size in bytes;
// - MIDlet-Jar-URL becomes the JAR's file name (URL-escaped) when it was a relative name: an
//   absolute URL (a scheme of two or more characters then ':') and a path from the server's
//   root ('/') are kept, since they do not name a file beside the JAD;
// - MIDlet-Name becomes MidletNameValue(jar.midletName) when a name is given.
// Each line ends as the JAD's first line does (CR LF when it has no line end). Fails with
// kFormat (the detail says why) when the text is not a JAD, kLimit when it is longer than
// kMostJadBytes.
Result<JadRewrite> RewriteJad(std::string_view jad, const NewJar& jar);

// "viewer.jad gives MIDlet-Version '1.2', the JAR's manifest '1.3'; phones refuse such a
// pair", with "no MIDlet-Version" or "none" for a missing value.
std::string DescribeJadMismatch(std::string_view jadName, const JadMismatch& mismatch);

// "viewer.jad has no MIDlet-Jar-Size; the new viewer.jad gives it".
std::string DescribeJadAddition(std::string_view jadName, std::string_view attribute);

}  // namespace karvelo
