// Making and removing folder trees, and the one-file wrappers the run and the JAR rebuild use.
// Each returns 1 on success and 0 on failure, and shows nothing.
#pragma once

#include <string>

namespace karvelo {

int DeleteFileAt(const std::string& path);
// Moves or renames one file; never replaces an existing file at `to`.
int MoveFileTo(const std::string& from, const std::string& to);
// Makes the folder and its missing parents, as `mkdir -p` does: levels that exist are accepted
// as they are (a link to a folder counts as one), missing ones are made, and a level that
// someone else makes meanwhile is fine. Nothing is written into existing folders, so a folder
// that takes no files is found when the first file is written into it. On failure `why`,
// when given, names the level and the system's reason, and errno is set.
int MakeFolderPath(const std::string& path, std::string* why = nullptr);
int IsDotEntry(const char* name);
// Removes everything below the folder, then the folder; stops at the first failure.
int RemoveFolderTree(const std::string& path);

}  // namespace karvelo
