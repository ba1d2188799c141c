/*
 * Climbs from the path towards the root until stat finds something, then tests whether that is a
 * folder one may write in and enter. With only /a existing and its permissions forbidding writes,
 * /a/b/c gives the words for EACCES followed by "in '/a'".
 */
#include "fsutil/folder_reason.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include "fsutil/file_io.h"

namespace karvelo {

std::string FolderFailureReason(const std::string& path) {
  std::filesystem::path probe(path);
  for (;;) {
    struct stat st {};
    if (::stat(probe.c_str(), &st) == 0) {
      const bool isTarget = probe == std::filesystem::path(path);
      if (!S_ISDIR(st.st_mode)) {
        if (isTarget) return "it exists and is not a folder";
        std::string text = "'";
        text += probe.string();
        text += "' is not a folder";
        return text;
      }
      if (::access(probe.c_str(), W_OK | X_OK) != 0) {
        const std::string text = ErrnoText(errno);
        return isTarget ? text : text + " in '" + probe.string() + "'";
      }
      return isTarget ? "cannot write in it" : "cannot make it";
    }
    if (errno != ENOENT) return ErrnoText(errno);
    const std::filesystem::path parent = probe.parent_path();
    // A relative path runs out of parents; the root is its own parent.
    if (parent.empty() || parent == probe) break;
    probe = parent;
  }
  return "cannot make it";
}

}  // namespace karvelo
