/*
 * Makes the running executable's folder PROJ's search folder; if its path cannot be had, PROJ's
 * built-in search stays.
 */
#include "geo/proj_data.h"

#include <windows.h>

#include <filesystem>
#include <string>

#include "fsutil/utf8_path.h"

namespace karvelo {

std::vector<std::string> ProjDataFolders() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated path returns the buffer size itself, so 260 retries with 520.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return {Utf8OfPath(std::filesystem::path(path).parent_path())};
}

}  // namespace karvelo
