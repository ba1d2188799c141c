// Making and removing folder trees, and the one-file wrappers the run and the JAR rebuild use.
// Each returns 1 on success and 0 on failure, and shows nothing.
#pragma once

#include <string>

namespace karvelo {

inline constexpr const char* kProbeFileName = "dir.$$$";

int DeleteFileAt(const std::string& path);
// Moves or renames one file; never replaces an existing file at `to`.
int MoveFileTo(const std::string& from, const std::string& to);
// Makes the folder and its missing parents, testing each level with the probe file.
int MakeFolderPath(const std::string& path);
int IsDotEntry(const char* name);
// Removes everything below the folder, then the folder; stops at the first failure.
int RemoveFolderTree(const std::string& path);

}  // namespace karvelo
