// The viewer JAR's JAD, brought in step with the rebuilt JAR and written beside it.
#pragma once

#include "package/jar_rebuild.h"
#include "run/run_context.h"

namespace karvelo {

// After a rebuild that made `jar`: sets the outcome's JAR size and, when a JAD stands beside
// the viewer JAR (its name with the extension ".jad" in the JAR extension's letter case, else
// ".jad" or ".JAD"), writes the JAD for the new JAR under that JAD's file name in the output
// folder (package/jad.h says what changes). A JAD that cannot be read or is none (too large,
// not UTF-8, not attributes) is a notice, and none is written; a JAD that disagrees with the
// JAR's manifest, or lacks a required attribute, is a notice too. A failed write fails the
// JAR step, naming the new JAD; the new JAR stays.
void WriteJadOfNewJar(RunContext& run, const JarRebuildOutcome& jar);

}  // namespace karvelo
