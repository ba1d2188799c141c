#include "package/manifest.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fsutil/folders.h"
#include "package/file_handle.h"

namespace karvelo {
namespace {

constexpr size_t kKeyLength = 12;
// The key and the character after it (normally a blank) stay; the new name follows.
constexpr size_t kKeptLength = 13;

}  // namespace

std::string ManifestTempPath(const std::string& manifestPath) {
  const size_t dot = manifestPath.rfind('.');
  const size_t slash = manifestPath.find_last_of("/\\");
  std::string path;
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    path = manifestPath.substr(0, dot + 1) + "tmp";
  }
  if (path.empty() || path == manifestPath) path = manifestPath + ".tmp";
  return path;
}

void SetManifestMidletName(const std::string& manifestPath, const std::string& name) {
  const std::string tempPath = ManifestTempPath(manifestPath);
  const std::string newName = name.substr(0, name.find_first_of(std::string("\r\n\0", 3)));

  FileHandle manifest;
  if (!manifest.Open(manifestPath)) return;
  FileHandle temp;
  if (!temp.CreateEmpty(tempPath, FileHandle::kWrite)) {
    manifest.Close();
    return;
  }

  std::array<char, kManifestLineCapacity + 1> line{};
  std::string rewritten;
  while (!manifest.IsAtEnd()) {
    const int64_t lineStart = manifest.Tell();
    const int32_t length = manifest.ReadLine(line.data(), kManifestLineCapacity);
    const size_t used = static_cast<size_t>(std::max(length, 0));
    if (used >= kKeyLength && std::memcmp(line.data(), kMidletNameKey, kKeyLength) == 0) {
      rewritten.assign(line.data(), std::min(used, kKeptLength));
      rewritten += newName;
      temp.Write(rewritten.data(), static_cast<int32_t>(rewritten.size()));
    } else {
      temp.Write(line.data(), static_cast<int32_t>(used));
    }
    temp.Write("\r\n", 2);
    // A read that fails before the end would otherwise repeat forever.
    if (manifest.Tell() <= lineStart) break;
  }
  temp.Close();
  manifest.Close();

  DeleteFileAt(manifestPath);
  MoveFileTo(tempPath, manifestPath);
}

}  // namespace karvelo
