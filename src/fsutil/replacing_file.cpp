/*
 * Writes a file under a temporary name, moves it over the final one by rename, and sweeps up
 * temporaries left in a folder. Create opens the temporary, Write or a released stream fills it,
 * and Commit, or Publish followed by Close, finishes. A non-empty tempPath_ marks a temporary that
 * this object must still rename or remove. A successful rename clears it, so the destructor's
 * Discard then only closes the descriptor.
 */
#include "fsutil/replacing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "fsutil/file_system.h"
#include "fsutil/path_parts.h"

namespace karvelo {
namespace {

constexpr int kNameAttempts = 16;
constexpr size_t kNameChars = 64;  // of the final name, in the temporary one
constexpr size_t kHexDigits = 8;
constexpr std::string_view kTemporarySuffix = ".part";

// The first `limit` bytes of a UTF-8 name, or fewer: a character is never cut in two.
std::string_view HeadOf(std::string_view name, size_t limit) {
  if (name.size() <= limit) return name;
  while (limit > 0 && (static_cast<unsigned char>(name[limit]) & 0xC0) == 0x80) --limit;
  // name[limit] is the first byte dropped: with a two-byte character at bytes 63 and 64, a limit
  // of 64 steps back to 63 and leaves it out whole.
  return name.substr(0, limit);
}

bool IsLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string TemporaryPathBeside(const std::string& finalPath) {
  const std::string_view name = FileNamePart(finalPath);
  const std::string folder = finalPath.substr(0, finalPath.size() - name.size());
  std::random_device random;
  char suffix[16];
  // Zero padding keeps the width fixed, as IsTemporaryName needs: 0x1a2b becomes "00001a2b".
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  // Cut so that a final name the file system takes never gets a temporary one it refuses.
  return folder + "." + std::string(HeadOf(name, kNameChars)) + "." + suffix +
         std::string(kTemporarySuffix);
}

bool IsTemporaryName(std::string_view name) {
  // "." + at least one byte of the name + "." + the hex digits + ".part"
  const size_t tail = 1 + kHexDigits + kTemporarySuffix.size();
  // The tail is 1 + 8 + 5 = 14 bytes, so the shortest match has 16, such as ".a.0123abcd.part".
  if (name.size() < 2 + tail || name.front() != '.' || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  // The nine bytes before ".part", here ".0123abcd".
  const std::string_view random = name.substr(name.size() - tail, tail - kTemporarySuffix.size());
  return random.front() == '.' && IsLowerHex(random.substr(1));
}

void RemoveStaleTemporaries(const std::string& folder) {
  std::vector<std::string> names;
  if (sys::ListFolder(folder, names)) RemoveStaleTemporaries(folder, names);
}

void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!IsTemporaryName(name)) continue;
    const std::string path = JoinPath(folder, name);
    sys::FileStatus status;
    // The status is that of the entry itself, so a link to a regular file does not pass as one.
    if (sys::StatusOfEntry(path, status) && status.kind == sys::FileKind::kRegular) {
      sys::RemoveFile(path);
    }
  }
}

ReplacingFile::~ReplacingFile() {
  Discard();
}

Result<void> ReplacingFile::Create(const std::string& finalPath) {
  // An object may be used again: an earlier temporary that was not renamed is removed first.
  Discard();
  if (finalPath.empty() || FileNamePart(finalPath).empty()) return SystemError(finalPath, EINVAL);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = TemporaryPathBeside(finalPath);
    // Any existing entry, a link included, is refused: nothing is written through.
    const int fd = sys::CreateNew(temp);
    if (fd >= 0) {
      fd_.Reset(fd);
      finalPath_ = finalPath;
      tempPath_ = std::move(temp);
      return Ok();
    }
    // Only a name already taken is worth another random one; other failures end the loop at once.
    if (errno != EEXIST) return SystemError(finalPath);
  }
  return SystemError(finalPath, EEXIST);
}

Result<void> ReplacingFile::Write(std::string_view data) {
  if (!fd_.valid()) return SystemError(finalPath_, EBADF);
  if (!WriteAll(fd_.get(), data.data(), data.size())) return SystemError(finalPath_);
  return Ok();
}

Result<std::FILE*> ReplacingFile::ReleaseAsStream() {
  std::FILE* stream = sys::StreamOfFd(fd_.get(), "wb");
  if (stream == nullptr) return SystemError(tempPath_);
  // Given up only once the stream exists, so the descriptor has one owner throughout. Afterwards
  // Write and Publish fail with EBADF, while Commit skips the close and renames.
  fd_.release();
  return stream;
}

Result<void> ReplacingFile::Commit() {
  // Empty when nothing was created or the file already has its final name.
  if (tempPath_.empty()) return SystemError(finalPath_, EBADF);
  // A close that fails may have lost data that write() accepted (NFS, quotas).
  if (fd_.valid() && fd_.Close() != 0) return DiscardAfterFailure();
  return RenameIntoPlace();
}

Result<void> ReplacingFile::Publish() {
  if (tempPath_.empty() || !fd_.valid()) return SystemError(finalPath_, EBADF);
  return RenameIntoPlace();
}

Result<void> ReplacingFile::Close() {
  if (!tempPath_.empty()) return SystemError(finalPath_, EBADF);  // not published: Commit
  if (fd_.valid() && fd_.Close() != 0) return SystemError(finalPath_);
  return Ok();
}

Result<void> ReplacingFile::RenameIntoPlace() {
  if (!sys::RenameReplacing(tempPath_, finalPath_)) return DiscardAfterFailure();
  tempPath_.clear();
  return Ok();
}

Error ReplacingFile::DiscardAfterFailure() {
  // Built before the cleanup, which may change errno.
  Error error = SystemError(finalPath_);
  Discard();
  return error;
}

void ReplacingFile::Discard() {
  fd_.Reset();
  if (!tempPath_.empty()) {
    // The removal may set errno too; callers still see the earlier value.
    const int error = errno;
    sys::RemoveFile(tempPath_);
    errno = error;
    tempPath_.clear();
  }
}

Result<void> WriteWholeFile(const std::string& path, std::string_view bytes) {
  ReplacingFile file;
  if (Result<void> created = file.Create(path); !created) return created;
  // An early return leaves the temporary to the destructor, which removes it.
  if (Result<void> written = file.Write(bytes); !written) return written;
  return file.Commit();
}

}  // namespace karvelo
