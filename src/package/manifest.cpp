#include "package/manifest.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fsutil/folders.h"
#include "package/file_handle.h"

namespace karvelo {
namespace {

constexpr size_t kKeyLength = 12;

bool IsUtf8Continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// `header` as the manifest format wants it: lines of at most kManifestMaxLineBytes bytes, each
// one after the first starting with a blank, joined by CR LF (no line end after the last).
// A cut never falls inside a UTF-8 sequence.
std::string FoldHeader(const std::string& header) {
  std::string folded;
  size_t pos = 0;
  bool first = true;
  do {
    const size_t room = first ? kManifestMaxLineBytes : kManifestMaxLineBytes - 1;
    size_t end = std::min(header.size(), pos + room);
    if (end < header.size()) {
      size_t cut = end;
      while (cut > pos && IsUtf8Continuation(header[cut])) --cut;
      if (cut > pos) end = cut;  // a run of stray continuation bytes is cut anywhere
    }
    if (!first) folded += "\r\n ";
    folded.append(header, pos, end - pos);
    pos = end;
    first = false;
  } while (pos < header.size());
  return folded;
}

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

  const std::string header = FoldHeader(std::string(kMidletNameKey) + " " + newName);
  std::array<char, kManifestLineCapacity + 1> line{};
  bool inOldName = false;  // the lines read so far belong to a MIDlet-Name header
  while (!manifest.IsAtEnd()) {
    const int64_t lineStart = manifest.Tell();
    const int32_t length = manifest.ReadLine(line.data(), kManifestLineCapacity);
    const size_t used = static_cast<size_t>(std::max(length, 0));
    // A line that starts with a blank continues the header before it: the old name's
    // continuations go with the old name.
    if (inOldName && used > 0 && line[0] == ' ') {
      if (manifest.Tell() <= lineStart) break;
      continue;
    }
    inOldName = used >= kKeyLength && std::memcmp(line.data(), kMidletNameKey, kKeyLength) == 0;
    if (inOldName) {
      temp.Write(header.data(), static_cast<int32_t>(header.size()));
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
