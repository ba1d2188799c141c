// Rules for the names of viewer JAR entries: the clean-up the reader applies to every name,
// the name of an entry's temporary copy, and which entries the rebuild treats specially.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvelo {

// Removes leading parts of an entry name that could lead out of a folder, applying the first
// rule that fits until none does:
//   1. a leading character followed by ':' (a drive prefix) goes with the colon;
//   2. a leading '\' or '/' goes;
//   3. when the name holds "\..\", all up to and including its first occurrence goes;
//      otherwise the same for "\../", then "/../", then "/..\";
//   4. a leading "../" or "..\" goes (what rule 3 leaves of "a/../../x").
// So no name comes out absolute, and the only ".." component left is a last one, which
// TempCopyName refuses.
std::string CleanEntryName(std::string_view name);

// The file name of an entry's temporary copy: the entry's last component (after its last '/')
// without everything up to its last '\'. Nothing for a folder entry, and nothing when that
// leaves "", "." or "..": the copy then cannot lie directly in the temporary folder.
std::optional<std::string> TempCopyName(std::string_view cleanName);

// The viewer's built-in map: last components "world.map", "world.set", "world_0_0.png",
// compared without ASCII letter case.
bool IsDroppedMapName(std::string_view lastComponent);
// The JAR manifest's one name, "META-INF/MANIFEST.MF", exactly as the new JAR stores it: other
// entries called manifest.mf, in any folder or letter case, are ordinary entries.
bool IsManifestEntryName(std::string_view jarEntryName);
// Entries that are stored rather than deflated: their text from the last '.' is one of
// ".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz", ignoring letter case.
bool IsStoredByName(std::string_view entryName);

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace karvelo
