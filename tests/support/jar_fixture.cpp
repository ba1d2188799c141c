/*
 * Writes zip archives from in-memory entries through minizip, and lists a folder tree in a stable
 * order for comparison.
 */
#include "support/jar_fixture.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

namespace karvelo::testing {

bool WriteFixtureJar(const std::string& path, const std::vector<FixtureEntry>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  bool ok = true;
  for (const FixtureEntry& entry : entries) {
    zip_fileinfo info{};
    info.dosDate = entry.dosDateTime;
    const int method = entry.deflate ? Z_DEFLATED : 0;
    // Once a step fails, `ok` short-circuits the minizip calls for the remaining entries.
    ok = ok && zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                     nullptr, method, entry.deflate ? 6 : 0, 0) == ZIP_OK;
    if (ok && !entry.data.empty()) {
      ok = zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) ==
           ZIP_OK;
    }
    ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
  }
  // zipClose comes first in the condition so that the archive is closed even after an earlier
  // failure.
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::vector<std::string> ListTree(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  // A missing folder gives the end iterator at once, hence an empty list; errors do not throw.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    found.push_back(std::filesystem::relative(it->path(), folder, ignored).string());
  }
  // Directory iteration has no defined order, so sorting makes the result comparable.
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace karvelo::testing
