// The rebuild's working folder inside the output folder, and what a killed run left of one.
//
// The folder is "tmp" when no entry of that name exists. Karvelo tells its own "tmp" from a
// user's folder of that name by a marker file inside it, there from the moment the folder has
// that name: the folder is made under a temporary name (".tmp.<hex>.part"), marked, and only
// then renamed to "tmp"; to be removed it is first renamed back to such a name. However a run
// ends, it leaves no work folder, a marked "tmp" or a ".tmp.<hex>.part" folder, and
// RemoveStaleWorkFolders removes the last two. When "tmp" is taken (a user's folder), the work
// folder keeps its temporary name; the user's folder is never touched.
#pragma once

#include <string>
#include <vector>

#include "fsutil/error.h"

namespace karvelo {

inline constexpr const char* kWorkFolderName = "tmp";

// Makes a new work folder inside the output folder, which exists; its path.
Result<std::string> MakeWorkFolder(const std::string& outPath);

// Removes a folder that MakeWorkFolder made, with everything in it. What cannot be removed
// stays under a temporary name, for RemoveStaleWorkFolders to take on the next run.
void RemoveWorkFolder(const std::string& path);

// Removes the work folders that a killed run left in `outPath`: a marked "tmp" and the
// temporary names. An unmarked "tmp", a link and every other entry stay. Call only while no
// other run writes into the folder (its lock held).
// `names` are the folder's entries, listed before the lock was taken (a locked folder cannot be
// listed everywhere).
void RemoveStaleWorkFolders(const std::string& outPath, const std::vector<std::string>& names);

}  // namespace karvelo
