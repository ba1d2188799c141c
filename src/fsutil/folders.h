// Making and removing folder trees, and the one-file wrappers the run and the JAR rebuild use.
// None of them shows anything.
#pragma once

#include <string>

#include "fsutil/error.h"

namespace karvelo {

// 1 on success, 0 with errno set on failure.
int DeleteFileAt(const std::string& path);
// Moves or renames one file; never replaces an existing file at `to`. 1 or 0, as DeleteFileAt.
int MoveFileTo(const std::string& from, const std::string& to);
// Makes the folder and its missing parents, as `mkdir -p` does: levels that exist are accepted
// as they are (a link to a folder counts as one), missing ones are made, and a level that
// someone else makes meanwhile is fine. Nothing is written into existing folders, so a folder
// that takes no files is found when the first file is written into it. A failure names the
// level that could not be made; a path that exists and is no folder is refused.
Result<void> MakeFolderPath(const std::string& path);
// Removes everything below the folder, then the folder; stops at the first failure.
Result<void> RemoveFolderTree(const std::string& path);

}  // namespace karvelo
