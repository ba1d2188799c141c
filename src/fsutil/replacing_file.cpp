#include "fsutil/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "fsutil/path_parts.h"

namespace karvelo {
namespace {

constexpr int kNameAttempts = 16;
constexpr size_t kNameChars = 64;  // of the final name, in the temporary one

std::string TempNameBeside(const std::string& finalPath, std::random_device& random) {
  const std::string_view name = FileNamePart(finalPath);
  const std::string folder = finalPath.substr(0, finalPath.size() - name.size());
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  // Cut so that a final name the file system takes never gets a temporary one it refuses.
  return folder + "." + std::string(name.substr(0, kNameChars)) + "." + suffix + ".part";
}

}  // namespace

ReplacingFile::~ReplacingFile() {
  Discard();
}

bool ReplacingFile::Create(const std::string& finalPath) {
  Discard();
  if (finalPath.empty() || FileNamePart(finalPath).empty()) {
    errno = EINVAL;
    return false;
  }
  std::random_device random;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = TempNameBeside(finalPath, random);
    // O_EXCL refuses any existing entry, a link included: nothing is written through.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_.Reset(fd);
      finalPath_ = finalPath;
      tempPath_ = std::move(temp);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;  // errno is EEXIST
}

std::FILE* ReplacingFile::ReleaseAsStream() {
  std::FILE* stream = ::fdopen(fd_.get(), "wb");
  if (stream != nullptr) fd_.release();
  return stream;
}

bool ReplacingFile::Commit() {
  if (tempPath_.empty()) {
    errno = EBADF;
    return false;
  }
  // A close that fails may have lost data that write() accepted (NFS, quotas).
  if (fd_.valid() && fd_.Close() != 0) return DiscardKeepingErrno();
  return RenameIntoPlace();
}

bool ReplacingFile::Publish() {
  if (tempPath_.empty() || !fd_.valid()) {
    errno = EBADF;
    return false;
  }
  return RenameIntoPlace();
}

bool ReplacingFile::RenameIntoPlace() {
  if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return DiscardKeepingErrno();
  tempPath_.clear();
  return true;
}

bool ReplacingFile::DiscardKeepingErrno() {
  const int error = errno;
  Discard();
  errno = error;
  return false;
}

void ReplacingFile::Discard() {
  fd_.Reset();
  if (!tempPath_.empty()) {
    const int error = errno;
    ::unlink(tempPath_.c_str());
    errno = error;
    tempPath_.clear();
  }
}

}  // namespace karvelo
